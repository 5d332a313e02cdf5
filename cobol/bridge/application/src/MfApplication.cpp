// The bridged application: creation and destruction.
#include "cobol/MfApplication.h"

#include "cobol/MfObjectCounter.h"

#include <new>

namespace {
const char kClassName[] = "TMfApplication";
}

TMfApplication::TMfApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context)
    : TOmApplicationClass(session, context), FToken(TMfTokens::Add(TokenKind, this))
{
    OmMfCountCreate(kClassName);
}

TMfApplication::~TMfApplication()
{
    TMfTokens::Remove(FToken);
    OmMfCountDestroy(kClassName);
}

TMfApplication* OmMfCreateApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context)
{
    return new (std::nothrow) TMfApplication(session, context);
}
