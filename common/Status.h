// Status: the one error type of Varnel's core layers.
//
// Every call that can fail returns a Status (or a Result<T>). A failed Status
// carries a short kind for code to branch on and a Chinese message for the
// user that says what failed and what to do. No exception crosses a layer.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace varnel {

enum class ErrorKind {
    None = 0,
    NotFound,     // a file, table, sheet or column that is not there
    IoError,      // reading or writing the file system failed
    Corrupt,      // a file whose bytes are damaged or not of the expected kind
    Unsupported,  // a valid input this program cannot handle (encrypted, too old ...)
    Exists,       // the target already exists
    Invalid,      // bad input: syntax, a name that cannot be used, a limit exceeded
    Internal,     // a fault of the program itself
};

class Status {
  public:
    Status() = default;
    static Status ok() { return Status(); }
    static Status error(ErrorKind kind, std::string message) {
        Status s;
        s.kind_ = kind;
        s.message_ = std::move(message);
        return s;
    }

    bool isOk() const { return kind_ == ErrorKind::None; }
    explicit operator bool() const { return isOk(); }
    ErrorKind kind() const { return kind_; }
    // The message for the user, UTF-8, Chinese. Empty when ok.
    const std::string& message() const { return message_; }

  private:
    ErrorKind kind_ = ErrorKind::None;
    std::string message_;
};

// A value or the Status that explains why there is none.
template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(std::move(status)) {}

    bool isOk() const { return status_.isOk(); }
    explicit operator bool() const { return isOk(); }
    const Status& status() const { return status_; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    // The value, or `fallback` when there is none.
    T value_or(T fallback) const { return isOk() ? *value_ : std::move(fallback); }

  private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace varnel
