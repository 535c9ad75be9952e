/*
 * Lets a function return its outcome for the caller to test with ok() or in a condition. Status
 * succeeds when it holds no text, Result when its variant holds the first alternative. Both are
 * nodiscard, so compilers warn when a returned outcome is dropped.
 */
#pragma once
// Failures as values: a Status carries an error text, a Result<T> a value or an error text.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace dev {

class [[nodiscard]] Status {
public:
    Status() = default;
    static Status success() { return Status(); }
    static Status failure(std::string error)
    {
        Status s;
        // An empty text is replaced, so a printed failure is not blank.
        s.m_error = error.empty() ? std::string("unknown error") : std::move(error);
        return s;
    }
    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const
    {
        static const std::string none;
        return m_error ? *m_error : none;
    }

private:
    std::optional<std::string> m_error;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::move(value)) {}
    static Result failure(std::string error) { return Result(Err { error.empty() ? "unknown error" : std::move(error) }); }
    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Check ok() first: on a failure std::get throws std::bad_variant_access.
    T& value() { return std::get<0>(m_data); }
    const T& value() const { return std::get<0>(m_data); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const
    {
        static const std::string none;
        return ok() ? none : std::get<1>(m_data).text;
    }
    Status status() const { return ok() ? Status() : Status::failure(error()); }

private:
    // A type of its own keeps value and error apart even when T is std::string.
    struct Err {
        std::string text;
    };
    explicit Result(Err e) : m_data(std::move(e)) {}
    std::variant<T, Err> m_data;
};

} // namespace dev
