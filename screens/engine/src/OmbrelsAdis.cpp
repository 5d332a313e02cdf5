// The screen handler and the item entries: each call is decoded, its screen
// built or reloaded and merged into the screen on show, then displayed or
// accepted through the COBOL side.
#include "adis/AdisApi.h"

#include "adis/AaAppRepository.h"
#include "adis/AaCodeWrapper.h"
#include "adis/AaEntryGuard.h"
#include "adis/AaField.h"
#include "adis/AaHandles.h"
#include "adis/AaLog.h"
#include "adis/AaScreen.h"
#include "adis/AaTextMap.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Counts the handler's calls together with the image and choice calls. The increment comes before
// the value is used, so the first banner says #1.
std::atomic<int32_t> gCallCount{0};

constexpr std::size_t kControlSize = 40;
constexpr std::size_t kKeyBytes = 20;
// How much of a screen block a dump may read when building its wrapper fails; once a wrapper
// exists, it gives the extent itself.
constexpr std::size_t kBlockHeader = 24;
constexpr std::size_t kDialogTextSize = 80;

void LogCallBanner()
{
    AaLog("\n ********** OmbrelsAdis #%d ************* \n", ++gCallCount);
}

bool NoDataBlock(const void* data) { return data == nullptr || data == reinterpret_cast<const void*>(1); }

// What a handler call may read of its blocks after a failure: never past
// what the code declared, and never the text of a secure field.
void DumpBlocks(const uint8_t* code, const char* data, const uint8_t* control, const TAaCodeWrapper* wrapper,
                std::size_t codeExtent)
{
    if (control)
        AaLogDump("Control", control, kControlSize);
    // Without a wrapper the extent is what HandleCall had established before it failed, and that
    // is 0 if it had not yet looked at the code.
    if (code)
        AaLogDump("Code", code, wrapper ? wrapper->CodeExtent() : codeExtent);
    // Without a wrapper neither the size of the data nor its secure ranges are known, so nothing
    // of it is dumped.
    if (NoDataBlock(data) || !wrapper || wrapper->DataExtent() == 0)
        return;
    // The masking works on a copy, so the program's data stays untouched. A range at offset 10
    // with length 4 turns bytes 10 to 13 into four asterisks, and the bytes after it keep their
    // offsets.
    std::string bytes(data, wrapper->DataExtent());
    for (const auto& [offset, length] : wrapper->SecureRanges())
        bytes.replace(static_cast<std::size_t>(offset), static_cast<std::size_t>(length),
                      static_cast<std::size_t>(length), '*');
    AaLogDumpBytes("Data", data, bytes);
}

// The wrapper and the extent belong to the caller, so that DumpBlocks can still use whatever was
// reached when this throws.
void HandleCall(const uint8_t* code, char* data, uint8_t* control, std::unique_ptr<TAaCodeWrapper>& wrapper,
                std::size_t& codeExtent)
{
    LogCallBanner();
    if (!code || !control)
        throw std::invalid_argument("no code or control block");
    // Cleared before any work, so a display, a function or a failed call does not leave the key of
    // an earlier accept behind.
    std::memset(control + kKeyBytes, 0, 3);
    const char* controlText = reinterpret_cast<const char*>(control);
    // The top bit of the first control byte is ignored: 0x00 and 0x80 both mean an opcode stream.
    // For other values the first code byte decides, 0 for a screen block and anything else for a
    // configuration command.
    if ((control[0] & 0x7F) == 0) {
        // The extent is set before the wrapper is built, so a constructor that throws still leaves
        // a usable length for the dump.
        codeExtent = AaReadHalf(control + 4);
        wrapper = std::make_unique<TAaOpcodeStream>(code, codeExtent, data, AaControlNumber(controlText + 14),
                                                    AaControlNumber(controlText + 17));
    } else if (code[0] == 0) {
        codeExtent = kBlockHeader;
        wrapper = std::make_unique<TAaScreenBlock>(code, data);
    } else {
        // The first byte has just been read, and nothing more is known of a command's length yet.
        codeExtent = 1;
        wrapper = AaMakeConfigCommand(code, data);
    }
    AaAssert(wrapper != nullptr, aa_check::kWrapper);
    AaLog("Made code wrapper: %d opcodes\n", static_cast<int>(wrapper->GetOpcodeCount()));
    wrapper->ForEachOpcode(TAaOpcodeDump(), nullptr);

    TAaAppRepository& repository = TAaAppRepository::Instance();
    if (wrapper->GetMode() == kModeFunction) {
        AaLog("Calling Function\n");
        wrapper->RunFunction(reinterpret_cast<char*>(control), repository.GetCurrentApp());
    } else {
        AaLog("Merging screen\n");
        TAaScreen* screen = repository.MergeScreen(code, data, controlText, *wrapper);
        (void)wrapper->GetTimeOut();
        // Either sign is enough for an accept: operation 2 or the accept mode. Everything else is
        // displayed.
        if (wrapper->GetOperation() == 2 || wrapper->GetMode() == kModeAccept) {
            AaLog("Get single\n");
            // The merged screen is what the user sees, but input is wanted for this call's own
            // screen alone. It is looked up after MergeScreen with the same blocks.
            TAaScreen* single = repository.FindScreen(code, data, controlText);
            AaAssert(single != nullptr, aa_check::kSingle);
            screen->PrepareAccept(*single);
            AaLog("Calling Accept 1: screen %p\n", static_cast<void*>(screen));
            TAaApplication& app = repository.GetCurrentApp();
            AaLog("Calling Accept 2: screen %p\n", static_cast<void*>(screen));
            screen->AcceptIntoControl(reinterpret_cast<char*>(control), app, wrapper->GetTimeOut());
            AaLog("Calling Accept 3: screen %p\n", static_cast<void*>(screen));
            // Comes after the accept, which ends when the user leaves the screen. The values of
            // this call's screen alone go back to the data block; if the accept throws, the block
            // is not written here.
            single->StoreValues(data);
        } else {
            AaLog("Calling Display: screen %p\n", static_cast<void*>(screen));
            screen->Display();
        }
    }
    // Read as signed, so a byte of 0xFF logs as -1.
    const auto key = [control](int i) { return static_cast<int>(static_cast<signed char>(control[kKeyBytes + i])); };
    AaLog("Exiting OmbrelsAdis()\n");
    AaLog("Key Codes: %d %d %d\n", key(0), key(1), key(2));
    AaLog("Key Codes: %c %c %c\n", key(0), key(1), key(2));
}

// The handle that an item cell, or an argument taken from one, holds.
uint32_t CellHandle(const void* value)
{
    // A cell is as wide as a pointer but holds a 32-bit handle. A larger value is refused, since
    // cutting it off could hit the handle of another item.
    const auto raw = reinterpret_cast<uintptr_t>(value);
    if (raw > std::numeric_limits<uint32_t>::max())
        throw std::invalid_argument("not an item handle");
    return static_cast<uint32_t>(raw);
}

// For handles that come back from the program: one that is not live, or belongs to another kind of
// item, throws instead of being used.
template <class T>
T& LiveItem(const void* value)
{
    T* item = AaHandleGet<T>(CellHandle(value));
    if (!item)
        throw std::invalid_argument("not a live item");
    return *item;
}

void* AsCell(uint32_t handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }

} // namespace

extern "C" {

void OmbrelsAdis(void* code, void* data, void*, void* control)
{
    auto* codeBytes = static_cast<const uint8_t*>(code);
    auto* dataBytes = static_cast<char*>(data);
    auto* controlBytes = static_cast<uint8_t*>(control);
    // Declared outside the guarded body so that the failure dump can still reach it after the body
    // has thrown.
    std::unique_ptr<TAaCodeWrapper> wrapper;
    std::size_t codeExtent = 0;
    AaGuardEntry("OmbrelsAdis", [&] { HandleCall(codeBytes, dataBytes, controlBytes, wrapper, codeExtent); },
                 [&] { DumpBlocks(codeBytes, dataBytes, controlBytes, wrapper.get(), codeExtent); });
}

void OaDisplayImageImp(void** cell, const char* name, int32_t a, int32_t b, int32_t c, int32_t d)
{
    AaGuardEntry("OaDisplayImageImp", [&] {
        LogCallBanner();
        if (!cell)
            throw std::invalid_argument("no image cell");
        const std::string text = name ? name : "";
        AaLog("OaDisplayImage %p, \"%s\" %d %d %d %d\n", *cell, text.c_str(), a, b, c, d);
        TAaImageField* image;
        {
            // The lock covers just the change to the item and ends before Display, during which
            // the page's queries may need it.
            std::lock_guard lock(AaScreenLock());
            if (*cell == nullptr) {
                // An empty cell asks for a new image. Its handle is put into the cell, so the next
                // call with that cell updates the same image; the program must keep the cell
                // between calls.
                image = new TAaImageField(text, a, b, c, d);
                *cell = AsCell(image->Handle());
            } else {
                image = &LiveItem<TAaImageField>(*cell);
                image->Update(text, a, b, c, d);
            }
        }
        TAaAppRepository::Instance().ScreenForImage(image)->Display();
    });
}

void OaDisplayChoiceImp(void** cell, const char* items, const char* value, int32_t length, int32_t a, int32_t b,
                        int32_t c)
{
    AaGuardEntry("OaDisplayChoiceImp", [&] {
        LogCallBanner();
        if (!cell)
            throw std::invalid_argument("no choice cell");
        const std::string itemsText = items ? items : "";
        // A null value or a length of 0 or less gives 0, so the trimming below does not touch the
        // pointer.
        std::size_t n = value && length > 0 ? static_cast<std::size_t>(length) : 0;
        AaLog("OaDisplayChoice %p, \"%s\" \"%.*s\" %d %d %d\n", *cell, itemsText.c_str(),
              static_cast<int>(n ? strnlen(value, n) : 0), value ? value : "", a, b, c);
        // Trailing spaces and zero bytes are padding: "RED" in a field of 5 becomes length 3, and
        // a blank field an empty value.
        while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\0'))
            --n;
        std::string valueText(value ? value : "", n);
        TAaChoiceField* choice;
        {
            std::lock_guard lock(AaScreenLock());
            if (*cell == nullptr) {
                choice = new TAaChoiceField(itemsText, std::move(valueText), a, b, c);
                *cell = AsCell(choice->Handle());
            } else {
                choice = &LiveItem<TAaChoiceField>(*cell);
                AaLog("OaDisplayImage- Update Choice\n");
                // An existing choice takes over the new value alone; the items and the three
                // numbers of this call are not applied, whereas an image is updated with all its
                // arguments.
                choice->SetValue(std::move(valueText));
            }
        }
        TAaAppRepository::Instance().ScreenForChoice(choice)->Display();
    });
}

void OaAcceptChoiceImp(void* choice, char* result, int32_t length, char* keyBytes)
{
    AaGuardEntry("OaAcceptChoiceImp", [&] {
        LogCallBanner();
        // The result area may be missing. Its size is then 0, and the accept still reports the
        // key.
        const int32_t size = result && length > 0 ? length : 0;
        AaLog("OaAcceptChoice %p, \"%.*s\", %d, %p\n", choice, static_cast<int>(size), result ? result : "", length,
              static_cast<void*>(keyBytes));
        if (!keyBytes)
            throw std::invalid_argument("no key bytes");
        TAaChoiceField& record = LiveItem<TAaChoiceField>(choice);
        TAaAppRepository& repository = TAaAppRepository::Instance();
        TAaScreen* screen = repository.ScreenForChoice(&record);
        // Must come before the accept, so that this choice is the active item while the screen
        // waits for a key.
        screen->PrepareChoiceAccept(&record);
        screen->Accept(&record, result, size, repository.GetCurrentApp(), keyBytes);
    });
}

void OaDisplayPanelImp(uint32_t panel)
{
    AaGuardEntry("OaDisplayPanelImp", [&] {
        AaLog("************* OaDisplayPanel *************\n");
        AaLog("OaDisplayPanel %p\n", AsCell(panel));
        // A panel is a bare number and is not looked up as an item, so no live check comes first.
        TAaScreen* screen = TAaAppRepository::Instance().ScreenForPanel(panel);
        AaLog("OaDisplayPanelImp- Display Start\n");
        screen->Display();
        AaLog("OaDisplayPanelImp- Display End\n");
    });
}

void OaAddWindowImp(uint32_t window)
{
    AaGuardEntry("OaAddWindowImp", [&] { TAaAppRepository::Instance().GetCurrentApp().AddWindow(window); });
}

void OaMessageBoxImp(const char* first, const char* second)
{
    AaGuardEntry("OaMessageBoxImp", [&] {
        TAaApplication& app = TAaAppRepository::Instance().GetCurrentApp();
        // Both texts are read with a limit of 80 bytes.
        const std::string title = AaTrimText(first, kDialogTextSize), text = AaTrimText(second, kDialogTextSize);
        AaLog("Message Box: %s/%s\n", title.c_str(), text.c_str());
        app.MessageBox(title, text);
    });
}

void OaErrorDialogImp(const char* text)
{
    AaGuardEntry("OaErrorDialogImp", [&] {
        const std::string trimmed = AaTrimText(text, kDialogTextSize);
        AaLog("Error Dialog: %s\n", trimmed.c_str());
        TAaAppRepository::Instance().GetCurrentApp().ErrorDialog(trimmed);
    });
}

void OaAppInitialize(void)
{
    AaGuardEntry("OaAppInitialize", [] {
        AaLog("OaAppInitialize - start\n");
        TAaAppRepository& repository = TAaAppRepository::Instance();
        // The configuration is read first, because the text map and the logging switch below
        // depend on it.
        repository.ReadConfiguration();
        AaInstallTextMap();
        // The notice has to be written before the switch, or it would be lost with the rest of the
        // log.
        if (!repository.Logging())
            AaLog("OaAppInitialize - logging turned off - you will hear no more!\n");
        AaLogSetEnabled(repository.Logging());
        AaLog("OaAppInitialize - end\n");
    });
}

} // extern "C"
