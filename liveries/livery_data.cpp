#include "liveries/livery_data.h"

#include <string_view>

namespace ovd {

std::list<LiveryData> liveryList;

bool isIncomplete(const LiveryData& livery) {
    return livery.key.airlineIndex == 0 || livery.key.modelIndex == 0;
}

namespace {

// Byte-wise: the first differing byte (as unsigned) decides; a prefix sorts first.
// string_view's comparison is exactly that (char_traits<char> compares like memcmp).
bool lf_textLess(std::string_view a, std::string_view b) {
    return a.compare(b) < 0;
}

// One code field of the order: -1 when a sorts first, 1 when b does or when the
// indices differ in any other way, 0 when the indices are equal.
int lf_compareCode(const CodeTable& table, uint16_t a, uint16_t b) {
    if (a == b)
        return 0;
    return lf_textLess(table.text(a), table.text(b)) ? -1 : 1;
}

} // namespace

bool liveryLess(const LiveryData& a, const LiveryData& b) {
    if (const int c = lf_compareCode(airlineCodes, a.key.airlineIndex, b.key.airlineIndex); c != 0)
        return c < 0;
    if (const int c = lf_compareCode(airlineCodes, a.key.operatorIndex, b.key.operatorIndex); c != 0)
        return c < 0;
    if (const int c = lf_compareCode(modelCodes, a.key.modelIndex, b.key.modelIndex); c != 0)
        return c < 0;
    return lf_textLess(a.title, b.title);
}

void gf_sortLiveryList() {
    liveryList.sort(liveryLess); // std::list::sort is a stable merge sort
}

size_t removeDuplicateLiveries() {
    std::list<LiveryData> removed;
    if (liveryList.empty())
        return 0;
    auto survivor = liveryList.begin();
    auto next = std::next(survivor);
    while (next != liveryList.end()) {
        const bool duplicate =
            next->title == survivor->title && next->key.airlineIndex == survivor->key.airlineIndex &&
            next->key.operatorIndex == survivor->key.operatorIndex &&
            next->key.modelIndex == survivor->key.modelIndex && next->regcode == survivor->regcode;
        if (duplicate) {
            const auto current = next++;
            removed.splice(removed.end(), liveryList, current);
        } else {
            survivor = next++;
        }
    }
    return removed.size(); // the removed records go with `removed`
}

} // namespace ovd
