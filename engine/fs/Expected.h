// What a call of the file layer gives back: its value, or the errno of its
// failure, which the engine turns into its Failure with the step and the
// path once, at the call (FailureOf).
#pragma once

#include "Errors.h"

#include <string>
#include <utility>

namespace zintaro::fs {

// The errno of a failed call. For Expected<void>, 0 says the call worked.
struct Errno {
    int value = 0;
};

template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(Errno error) : error_(error.value) {}

    // true: the call worked and the value is there.
    explicit operator bool() const { return error_ == 0; }
    // The errno of the failure; 0 when the call worked.
    int Error() const { return error_; }

    // The value; read only when the call worked.
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

    // The failure of step on path, or an empty one when the call worked.
    Failure FailureOf(Step step, const std::string& path) const
    {
        return error_ ? Failure{step, error_, path, {}} : Failure{};
    }

private:
    T value_{};
    int error_ = 0;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Errno error) : error_(error.value) {}

    explicit operator bool() const { return error_ == 0; }
    int Error() const { return error_; }
    Failure FailureOf(Step step, const std::string& path) const
    {
        return error_ ? Failure{step, error_, path, {}} : Failure{};
    }

private:
    int error_ = 0;
};

} // namespace zintaro::fs
