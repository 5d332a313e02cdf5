// The exception family: every failure one component reports to another.
// An exception carries only a message in a fixed buffer; throwing, copying
// and catching never allocates. The family are standard exceptions, so that
// code catching `const std::exception&` catches them too, what() giving the
// message; a handler that treats them apart catches EExException first.
#pragma once

#include <cstddef>
#include <exception>

class EExException : public std::exception {
public:
    static constexpr std::size_t MessageSize = 500;

    EExException() noexcept { FMessage[0] = '\0'; }
    explicit EExException(const char* message) noexcept : EExException() { SetMessage(message); }
    ~EExException() override = default;

    // Keeps at most the first 499 characters; answers how many were cut off.
    int SetMessage(const char* message) noexcept;
    const char* Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage; }

private:
    char FMessage[MessageSize];
};

#define OM_DECLARE_EXCEPTION(Name, Base)     \
    class Name : public Base {               \
    public:                                  \
        Name() noexcept = default;           \
        using Base::Base;                    \
    }

OM_DECLARE_EXCEPTION(EExResource, EExException);
OM_DECLARE_EXCEPTION(EExFile, EExResource);
OM_DECLARE_EXCEPTION(EExNetwork, EExResource);
OM_DECLARE_EXCEPTION(EExLogic, EExException);
OM_DECLARE_EXCEPTION(EExData, EExLogic);
OM_DECLARE_EXCEPTION(EExParse, EExData);
OM_DECLARE_EXCEPTION(EOmApplicationError, EExException);
OM_DECLARE_EXCEPTION(EOmApplicationDoesNotExist, EExException);

#undef OM_DECLARE_EXCEPTION
