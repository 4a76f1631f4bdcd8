#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "core/exceptions/stack_trace.h"

namespace lockwren {

// What an exception of the family says more about its failure: nothing, a text, the call stack
// of the raise, or the lower failure that was caught and is reported through the exception.
class ExceptionError {
public:
    enum class Kind { none, text, stack, cause };

    ExceptionError() = default; // holds nothing

    // Shorthands so that a raise reads `OtherAPIException("expired")` or, in a catch block,
    // `CannotRegisterVaultException(std::current_exception())`.
    ExceptionError(std::string text) : ExceptionError(ExceptionError::text(std::move(text))) {}
    ExceptionError(const char* text) : ExceptionError(text ? ExceptionError::text(text) : ExceptionError()) {}
    ExceptionError(std::exception_ptr failure) : ExceptionError(ExceptionError::cause(std::move(failure))) {}

    static ExceptionError text(std::string text);
    // The stack of the caller of stack().
    static ExceptionError stack();
    static ExceptionError stack(StackTrace trace);
    // A caught failure, e.g. cause(std::current_exception()) in a catch block; its text form is
    // taken now (see describeFailure).
    static ExceptionError cause(std::exception_ptr failure);

    Kind kind() const;
    bool isNone() const { return kind() == Kind::none; }

    // The text held (for text), or the caught failure's text form (for cause); empty otherwise.
    const std::string& textValue() const;
    // The trace held (for stack); empty otherwise.
    const StackTrace& stackTrace() const;
    // The caught failure (for cause, when made from an exception_ptr); null otherwise.
    std::exception_ptr causeFailure() const;

    // Text unchanged, a caught failure by its own text form, a stack as its printed frames,
    // "null" when nothing is held.
    std::string toString() const;

private:
    struct Cause {
        std::exception_ptr failure;
        std::string text;
    };
    std::variant<std::monostate, std::string, StackTrace, Cause> value_;
};

// The text form of any failure: a family member by its toString(), a standard exception by its
// what() (a JSON parse error only by its position, since its message quotes the input), anything
// else by a fixed text. Never throws.
std::string describeFailure(std::exception_ptr failure) noexcept;

// The base of every failure that the core reports to the screens. Never raised by itself; every
// kind derives directly from it (core_exceptions.h).
class LockWrenCoreException : public std::exception {
public:
    ~LockWrenCoreException() override;

    const ExceptionError& error() const { return error_; }

    // The text form of error(); no kind changes it, whatever fields it adds.
    std::string toString() const { return error_.toString(); }

    // The kind's class name, e.g. "VaultLockedException".
    virtual const char* kindName() const noexcept = 0;
    // The kind's name: the text form needs symbolising and may be long, see toString().
    const char* what() const noexcept override { return kindName(); }

    // A copy of the exact kind, and a throw of the exact kind.
    virtual std::shared_ptr<const LockWrenCoreException> clone() const = 0;
    [[noreturn]] virtual void raise() const = 0;

protected:
    explicit LockWrenCoreException(ExceptionError error) : error_(std::move(error)) {}
    LockWrenCoreException(const LockWrenCoreException&) = default;
    LockWrenCoreException& operator=(const LockWrenCoreException&) = delete;

private:
    ExceptionError error_;
};

} // namespace lockwren
