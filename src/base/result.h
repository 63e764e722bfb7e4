// The one result-or-error type of the back end: a command, a reader or a
// file operation gives back its value or exactly one failure text.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vd {

struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    // By value, so that `for (auto& x : f().value())` does not outlive the result.
    T value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const& { assert(!ok()); return std::get<1>(v_).text; }
    std::string&& error() && { assert(!ok()); return std::move(std::get<1>(v_).text); }
    // The failure itself, to hand on as another Result's failure.
    Error release_error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void value() const { assert(ok()); }
    const std::string& error() const& { assert(!ok()); return error_; }
    std::string&& error() && { assert(!ok()); return std::move(error_); }
    Error release_error() && { assert(!ok()); return Error{std::move(error_)}; }

private:
    std::string error_;
    bool failed_ = false;
};

// Prefixes a failure with the caller's own words ("Failed to read manifest: ").
template <class T>
Result<T> with_prefix(std::string_view prefix, Result<T> r) {
    if (r) return r;
    return Error{std::string(prefix) + std::move(r).error()};
}

// Ends the process for a failure that cannot happen (an embedded table that
// does not parse, say): its text goes to standard error first.
[[noreturn]] void must_have_failed(const char* expr, const std::string& error);

}  // namespace vd

// TRY(expr): the value of a successful Result, or return its failure from the
// enclosing function. Works for Result<void> too (the expression is then void).
#define TRY(...)                                                   \
    ({                                                             \
        auto&& _try_result = (__VA_ARGS__);                        \
        if (!_try_result) return std::move(_try_result).release_error(); \
        std::move(_try_result).value();                            \
    })

// MUST(expr): the value of a Result that cannot fail; should it fail all the
// same, the process ends with the failure on standard error.
#define MUST(...)                                                  \
    ({                                                             \
        auto&& _must_result = (__VA_ARGS__);                       \
        if (!_must_result) ::vd::must_have_failed(#__VA_ARGS__, _must_result.error()); \
        std::move(_must_result).value();                           \
    })
