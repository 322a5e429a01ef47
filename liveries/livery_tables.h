#pragma once

// The look-up tables livery matching reads, built once per process from the scanned
// liveries: titles by airline and model, titles by model alone, similar models and
// the default models of the small categories.
//
// Filled only by processScannedLiveries on the start-up thread before the engine runs,
// read afterwards without a lock, emptied only by gf_resetLiveryTables. Every title
// text is owned by airlineModelTitles (which is not changed once built); all other
// tables hold views into it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ovd {

// FNV-1a over the two bytes of a 16-bit code index, low byte first.
struct CodeIndexHash {
    size_t operator()(uint16_t index) const noexcept {
        uint32_t hash = 2166136261U;
        hash = (hash ^ (index & 0xFFU)) * 16777619U;
        hash = (hash ^ (index >> 8)) * 16777619U;
        return hash;
    }
};

template <typename T> using CodeIndexMap = std::unordered_map<uint16_t, T, CodeIndexHash>;

// Transparent text hash, so that a view finds a std::string key without a copy.
struct TitlePrefixHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// One installed livery as the tables keep it.
struct TitleEntry {
    std::string title;
    bool cargo = false;
};

using TitleViews = std::vector<std::string_view>;
using ModelIndices = std::vector<uint16_t>;

// Airline index (a plain airline, or the combined code of airline and operator) ->
// model index -> the titles, in the order of the scanned list. Owns every title.
extern CodeIndexMap<CodeIndexMap<std::vector<TitleEntry>>> airlineModelTitles;
// [0] passenger, [1] cargo: airline index -> model index -> title views.
extern std::array<CodeIndexMap<CodeIndexMap<TitleViews>>, 2> airlineTitles;
// [0] passenger, [1] cargo: model index -> title views of every airline.
extern std::array<CodeIndexMap<TitleViews>, 2> modelTitles;
// Model index -> the models of its similar group that have an installed livery.
extern CodeIndexMap<ModelIndices> similarModels;
// Airline index -> model the airline has no livery for -> its similar models the
// airline has liveries for.
extern CodeIndexMap<CodeIndexMap<ModelIndices>> airlineSimilarModels;
// Models with installed liveries of the categories Light, Buzjets and Rotorcraft,
// ascending, each once.
extern ModelIndices defaultLightModels;
extern ModelIndices defaultBuzjetModels;
extern ModelIndices defaultRotorcraftModels;

// The titles of one list of airlineTitles or modelTitles by the registration prefix of
// their in-line registration (titleRegcodes), each in the list's order. A registration
// is filed under its first character and, when a '-' follows its first character, under
// its text up to and including that '-': the two shapes a registration prefix has.
struct PrefixTitles {
    const std::string_view* listData = nullptr; // the list as indexed, to notice a rebuilt one
    size_t listSize = 0;
    std::unordered_map<std::string, TitleViews, TitlePrefixHash, std::equal_to<>> byPrefix;
};
// Title list -> its prefix index. Built with the tables, after the registration codes.
extern std::unordered_map<const TitleViews*, PrefixTitles> titlePrefixIndex;

// Fills titlePrefixIndex for every list of airlineTitles and modelTitles.
void lf_buildTitlePrefixIndex();
// The titles of the list whose in-line registration starts with the prefix, in the
// list's order, from titlePrefixIndex; null when the index cannot answer (the list was
// not indexed, or the prefix has neither of the indexed shapes).
const TitleViews* gf_indexedTitlesWithPrefix(const TitleViews& titles, std::string_view prefix);

// The airline code of liveries that fit any airline.
inline constexpr const char* genericAirlineCode = "ZZZ";

// Set once the tables are built in this process.
extern std::atomic<bool> liveriesProcessed;
// The number of liveries read (shown in the main window's status block).
extern std::atomic<int32_t> scannedLiveryCount;

// Builds every table from LiveriesScanned.xml (through liveryList, which it leaves
// empty), merges the registration codes and logs an inventory of what is installed.
// Skips everything once liveriesProcessed is set. Throws the UserErrorExceptions of
// readLiveriesScanned.
void processScannedLiveries();

// True when airlineModelTitles has the airline and, inside it, the model.
bool hasLiveries(uint16_t airlineIndex, uint16_t modelIndex);

// A model of the category's default list (the first one while RANDOM is off); 0 when
// the list is empty.
uint16_t randomLightModel();
uint16_t randomBuzjetModel();
uint16_t randomRotorcraftModel();

// Empties every table of this file and clears liveriesProcessed, so that the next
// processScannedLiveries builds them again. Only on the start-up thread while nothing
// reads the tables or holds one of their title views.
void gf_resetLiveryTables();

// Any thread (the main window's SCAN_LIVERIES command): asks for the reset above and
// for that of the registration-code tables. The next processScannedLiveries runs them
// first, after the run that used the tables has ended, so no table is emptied under a
// reader.
void gf_requestLiveryTablesReset();
extern std::atomic<bool> liveryTablesResetRequested;

// The steps of processScannedLiveries, each on its own for tests and benchmarks.
// They read liveryList / the tables built before them.
void lf_buildAirlineModelTitles();
void lf_buildAirlineTitles();
void lf_buildModelTitles();
void buildSimilarModels();
void lf_categorySummary(uint32_t category);
void lf_genericLiverySummary();
// Logs the model codes 20 to a line ("  A320,A321,..."), appending each index to
// `fill` when it is given.
void lf_writeModelList(const ModelIndices& models, ModelIndices* fill);

} // namespace ovd
