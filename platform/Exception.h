#pragma once
// The one exception base of the suite. Class names travel on the wire and into scripts, so every
// exception class reports the name its peers know it by.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace nc {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    virtual std::string ClassName() const { return "Exception"; }

private:
    std::string message_;
};

// Declares a subclass whose ClassName() is its own C++ name.
#define NC_DECLARE_EXCEPTION(Name, Base)                               \
    class Name : public Base {                                          \
    public:                                                             \
        using Base::Base;                                               \
        std::string ClassName() const override { return #Name; }       \
    }

NC_DECLARE_EXCEPTION(EConvertError, Exception);
NC_DECLARE_EXCEPTION(EOSError, Exception);
// Arithmetic failures of the run-time library; scripts catch them by these class names.
NC_DECLARE_EXCEPTION(EExternal, Exception);
NC_DECLARE_EXCEPTION(EIntError, EExternal);
NC_DECLARE_EXCEPTION(EDivByZero, EIntError);    // "Division by zero"
NC_DECLARE_EXCEPTION(EIntOverflow, EIntError);  // "Integer overflow"
NC_DECLARE_EXCEPTION(ERangeError, EIntError);
NC_DECLARE_EXCEPTION(EMathError, EExternal);
NC_DECLARE_EXCEPTION(EInvalidOp, EMathError);   // "Invalid floating point operation"
NC_DECLARE_EXCEPTION(EZeroDivide, EMathError);  // "Floating point division by zero"
NC_DECLARE_EXCEPTION(EOverflow, EMathError);    // "Floating point overflow"
NC_DECLARE_EXCEPTION(EUnderflow, EMathError);
// An allocation that failed, as a script sees it: "Out of memory".
NC_DECLARE_EXCEPTION(EOutOfMemory, Exception);

// Raised in a thread that waits on the main loop when the loop has stopped.
NC_DECLARE_EXCEPTION(EMainLoopStopped, Exception);

// The class name of any exception: ours report their own, others count as "Exception".
inline std::string ExceptionClassName(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
    return "Exception";
}

// Failures that cross threads. The C++ run-time counts an exception's holders in code that
// ThreadSanitizer does not watch, so an exception two threads hold is, as far as it can tell, freed
// by one while the other reads it. A failure that one thread raises again is taken out of what
// carried it there (TakeFailure), so that thread holds it alone; one that goes on to several
// threads, or through a carrier that another thread keeps, goes as its text (FailureMessage, read
// on the thread that caught it).
inline std::exception_ptr TakeFailure(std::exception_ptr& carried) noexcept { return std::exchange(carried, nullptr); }
inline std::string FailureMessage(const std::exception_ptr& failure) {
    if (!failure) return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace nc
