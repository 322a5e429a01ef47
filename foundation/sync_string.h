#pragma once

// Text values that one thread replaces while others read them. A std::string is not
// a machine word: a reader could see a half-written buffer. These small holders keep
// the text under their own lock and hand out copies, so a reader never sees a torn
// value and never holds the lock after the call returns.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace ovd {

class SyncString {
  public:
    SyncString() = default;
    SyncString(std::string text) : text_(std::move(text)) {}
    SyncString(const char* text) : text_(text) {}
    SyncString(const SyncString& other) : text_(other.get()) {}
    SyncString& operator=(const SyncString& other) {
        if (this != &other)
            set(other.get());
        return *this;
    }
    SyncString& operator=(std::string text) {
        set(std::move(text));
        return *this;
    }
    SyncString& operator=(const char* text) {
        set(std::string(text));
        return *this;
    }

    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_.swap(text);
    }
    // Replaces the text and gives the one it held, as one step.
    std::string exchange(std::string text) {
        std::lock_guard lock(mutex_);
        text_.swap(text);
        return text;
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return text_.empty();
    }

    operator std::string() const { return get(); }

    friend bool operator==(const SyncString& a, std::string_view b) {
        std::lock_guard lock(a.mutex_);
        return a.text_ == b;
    }
    friend bool operator==(const SyncString& a, const char* b) { return a == std::string_view(b); }
    friend bool operator==(const SyncString& a, const std::string& b) { return a == std::string_view(b); }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// A list of texts shared between threads as immutable snapshots: a reader gets a
// shared pointer to a list that nobody changes any more, so it may walk it at
// leisure; a writer publishes a whole new list.
class SyncTextList {
  public:
    using Texts = std::vector<std::string>;

    SyncTextList() : texts_(std::make_shared<const Texts>()) {}
    explicit SyncTextList(Texts texts) : texts_(std::make_shared<const Texts>(std::move(texts))) {}
    SyncTextList(const SyncTextList&) = delete;
    SyncTextList& operator=(const SyncTextList&) = delete;

    std::shared_ptr<const Texts> get() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    void set(Texts texts) {
        auto fresh = std::make_shared<const Texts>(std::move(texts));
        std::lock_guard lock(mutex_);
        texts_.swap(fresh);
        // The old list is released outside the lock when `fresh` goes out of scope.
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Texts> texts_;
};

} // namespace ovd

template <> struct fmt::formatter<ovd::SyncString> : fmt::formatter<std::string_view> {
    template <typename FormatContext> auto format(const ovd::SyncString& text, FormatContext& ctx) const {
        const std::string copy = text.get();
        return fmt::formatter<std::string_view>::format(copy, ctx);
    }
};
