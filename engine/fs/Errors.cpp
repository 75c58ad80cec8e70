// Texts of the engines' failures and of the numbered I/O error.
#include "Errors.h"

#include "FileLayer.h"
#include "IoErrorNumbers.h"
#include "Quoting.h"

#include <cerrno>
#include <cstring>

namespace zintaro {
namespace {

// Each text ends in a space because Describe puts the quoted name straight after it.
const char* Verb(Step step)
{
    switch (step) {
    case Step::None:
    case Step::Plan: return "";
    case Step::Folders: return "cannot create the folders of ";
    case Step::Inspect: return "cannot use ";
    case Step::Open: return "cannot open ";
    case Step::Create: return "cannot create ";
    case Step::Read: return "cannot read ";
    case Step::Write: return "cannot write ";
    case Step::Close: return "cannot finish writing ";
    case Step::Delete: return "cannot delete ";
    }
    // Reached only by a value outside the enum, since the switch covers every Step.
    return "";
}

std::string Cause(const Failure& failure)
{
    // Must come before strerror, which has no failure to describe for 0.
    if (failure.error == 0)
        return failure.detail;
    // "Resource temporarily unavailable" would not tell a user what happened.
    if (failure.error == EWOULDBLOCK && failure.step == Step::Create)
        return "another program is writing it";
    // Create has already returned above, so this lock was met in another step.
    if (failure.error == EWOULDBLOCK)
        return "another program holds it locked";
    return std::strerror(failure.error);
}

} // namespace

std::string Failure::Describe() const
{
    // Returning before Cause keeps the EAGAIN of ThreadNotStarted from being worded as a file lock
    // where EWOULDBLOCK has the same value.
    if (step == Step::Plan)
        return detail;
    return Verb(step) + QuotedName(path) + ": " + Cause(*this);
}

int Failure::Number() const
{
    if (error != 0)
        return fs::IoErrorNumber(error, path);
    // With no errno the step decides: Read gives 100, any other step 5.
    return step == Step::Read ? io::kReadBeyondEnd : io::kAccessDenied;
}

std::string Failure::GeneralErrorText() const { return IoErrorMessage(Number()); }

Failure ThreadNotStarted() { return {Step::Plan, EAGAIN, {}, "out of memory: could not start a thread"}; }

std::string IoErrorMessage(int number)
{
    // A null text means the number has no wording of its own, so 7 becomes "I/O error 7".
    if (const char* text = io::IoErrorText(number))
        return text;
    return "I/O error " + std::to_string(number);
}

} // namespace zintaro
