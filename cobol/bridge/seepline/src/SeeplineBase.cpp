// The push channel's Base functions: each copies its texts and hands them to
// the application's push-channel operation, which writes one protocol line.
#include "cobol/BaseFunctions.h"
#include "cobol/MfApplication.h"

namespace {

// Turns calls that carry an application token and C texts into operations on that application's
// push-channel object. Channel finds the object from the token, BaseText converts each text, and
// the corresponding operation gets them in the caller's order. Token lookup and conversion happen
// inside the callback given to BaseGuard, so a failure in them arises under the guard just like
// one in the operation itself.
TOmSeeplineEvents& Channel(uint32_t app) { return OmMfFromToken<TMfApplication>(app)->GetSeeplineEvents(); }

} // namespace

extern "C" {

void BaseRegisterSeeplineChannel(uint32_t app, const char* text1, const char* text2, const char* text3,
                                 const char* text4, const char* text5, int32_t flag)
{
    BaseGuard("BaseRegisterSeeplineChannel", [&] {
        // The flag is passed on as the integer received, after the five texts.
        Channel(app).OmSeeplineRegisterChannel(BaseText(text1), BaseText(text2), BaseText(text3), BaseText(text4),
                                               BaseText(text5), flag);
    });
}

void BaseAlertWithIcon(uint32_t app, const char* text1, const char* text2, const char* text3, const char* text4,
                       const char* text5)
{
    BaseGuard("BaseAlertWithIcon", [&] {
        Channel(app).OmSeeplineAlertWithIcon(BaseText(text1), BaseText(text2), BaseText(text3), BaseText(text4),
                                             BaseText(text5));
    });
}

void BaseAlertWithAnimatedIcons(uint32_t app, const char* text1, const char* text2, int32_t number,
                                const char* text3, const char* text4, const char* text5)
{
    BaseGuard("BaseAlertWithAnimatedIcons", [&] {
        // The number stays third, between the second and third text, as in the COBOL method
        // alert-with-animated-icons.
        Channel(app).OmSeeplineAlertWithAnimatedIcons(BaseText(text1), BaseText(text2), number, BaseText(text3),
                                                      BaseText(text4), BaseText(text5));
    });
}

void BaseHideIcon(uint32_t app, const char* text)
{
    // The string repeats the function's name by hand, so renaming the function means changing it
    // here too.
    BaseGuard("BaseHideIcon", [&] { Channel(app).OmSeeplineHideIcon(BaseText(text)); });
}

void BaseAlertWithPopup(uint32_t app, const char* text1, const char* text2, const char* text3, const char* text4,
                        int32_t number, const char* text5, const char* text6)
{
    BaseGuard("BaseAlertWithPopup", [&] {
        // Four texts, the number, then two texts: text5 is the sixth argument of the operation,
        // not the fifth.
        Channel(app).OmSeeplineAlertWithPopup(BaseText(text1), BaseText(text2), BaseText(text3), BaseText(text4),
                                              number, BaseText(text5), BaseText(text6));
    });
}

void BaseAlertWithBringToFront(uint32_t app, const char* text1, const char* text2)
{
    BaseGuard("BaseAlertWithBringToFront",
              [&] { Channel(app).OmSeeplineAlertWithBringToFront(BaseText(text1), BaseText(text2)); });
}

void BaseShowIcon(uint32_t app, const char* text1, const char* text2, const char* text3, const char* text4)
{
    BaseGuard("BaseShowIcon", [&] {
        Channel(app).OmSeeplineShowIcon(BaseText(text1), BaseText(text2), BaseText(text3), BaseText(text4));
    });
}

void BaseSetSeeplineChannelToken(uint32_t app, const char* channel, const char* token)
{
    // Channel comes before token; both are plain C texts, so the compiler would accept them
    // swapped.
    BaseGuard("BaseSetSeeplineChannelToken",
              [&] { Channel(app).OmSeeplineSetChannelToken(BaseText(channel), BaseText(token)); });
}

} // extern "C"
