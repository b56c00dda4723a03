#pragma once
// utils::Exception: a failure that knows where it happened.
//
// The thrower attaches what it knows as tagged values; the catcher asks for
// one diagnostic text:
//
//   throw utils::Exception() << utils::Exception::ReasonTag("cannot open index")
//                            << utils::Exception::FileNameTag(__FILE__)
//                            << utils::Exception::LineNumberTag(__LINE__)
//                            << utils::Exception::FunctionTag(__func__);
//   ...
//   catch (const utils::Exception& e) { logging::error() << e.diagnosticText(); }
//
// A caught utils::Exception is a boost::exception too (its first base), so
// boost::get_error_info and boost::diagnostic_information work on it.

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>

#include <exception>
#include <string>

namespace utils {

class Exception : public virtual boost::exception, public virtual std::exception {
public:
    using ReasonTag = boost::error_info<struct ReasonTagId, std::string>;
    using FileNameTag = boost::error_info<struct FileNameTagId, std::string>;
    using LineNumberTag = boost::error_info<struct LineNumberTagId, int>;
    using FunctionTag = boost::error_info<struct FunctionTagId, std::string>;

    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() noexcept override;

    // "Exception Type: <class>\nReason: <reason>\nFile: <file>[:<line>]\nFunction: <function>"
    // with "<undefined>" / "<unknown>" for what was not attached; a line of -1
    // counts as absent. Never throws for missing values.
    std::string diagnosticText() const;

    // The reason alone ("<undefined>" when none was attached).
    const char* what() const noexcept override;
};

} // namespace utils
