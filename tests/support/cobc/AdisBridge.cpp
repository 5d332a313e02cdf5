// Test support: a recording stand-in for the screen bridge's entries. Each
// entry prints one line with every argument (handles as #n in creation
// order or null, texts at their given length, numbers). Answers come from
// the environment: ADIS_BRIDGE_KEY="<type char><code 1>,<code 2>" for
// accepts, ADIS_BRIDGE_VALUE_<id> for the text a field with that id returns.
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Handle = void*;

// What the recorder remembers of a created object; the id is what ties a field to its
// ADIS_BRIDGE_VALUE_<id> answer.
struct Component {
    int32_t id = 0;
};

std::vector<Component> g_handles;  // handle #n is g_handles[n - 1]
Handle g_currentWindow = nullptr;
// Counts the calls of CobGuiStart; the first one is treated differently from the rest.
int32_t g_startCount = 0;

// The handle is the list's size after the push, so the first is 1 and none is null. Entries are
// not removed, which keeps numbers unique for the whole run and the recorded output repeatable.
Handle NewHandle(int32_t id = 0) {
    g_handles.push_back({id});
    return reinterpret_cast<Handle>(static_cast<uintptr_t>(g_handles.size()));
}

// Takes the caller's cell rather than the handle; a null cell and a cell holding null both print
// as null.
std::string H(const Handle* cell) {
    if (!cell || !*cell) return "null";
    return "#" + std::to_string(reinterpret_cast<uintptr_t>(*cell));
}

// For texts that carry a length and need no terminator; trailing spaces are therefore printed too.
// Z is the counterpart for terminated strings.
std::string Text(const char* text, int32_t length) {
    if (!text || length < 0) return "\"\"";
    return "\"" + std::string(text, static_cast<std::size_t>(length)) + "\"";
}

std::string Z(const char* text) { return text ? "\"" + std::string(text) + "\"" : "\"\""; }

std::string N(const int32_t* value) { return std::to_string(*value); }

// %g drops trailing zeros, so 2.0 is recorded as 2 and 1.5 as 1.5.
std::string D(const double* value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", *value);
    return text;
}

// Reads exactly three bytes; 255, 0, 16 print as FF0010.
std::string Hex3(const uint8_t* bytes) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", bytes[0], bytes[1], bytes[2]);
    return text;
}

void Print(const std::string& entry, std::initializer_list<std::string> args) {
    std::string line = entry;
    for (const std::string& arg : args) line += " " + arg;
    std::printf("%s\n", line.c_str());
    // Flushed line by line, so the record keeps its order beside other output written to the same
    // place and is not lost if the program ends abruptly.
    std::fflush(stdout);
}

// Handles outside the range handed out, null among them, give id 0 instead of an index past the
// list. The cell itself must not be null.
int32_t IdOf(const Handle* cell) {
    const auto n = reinterpret_cast<uintptr_t>(*cell);
    return (n >= 1 && n <= g_handles.size()) ? g_handles[n - 1].id : 0;
}

// Adapts a program entry to the signature pthread_create expects; the entry gets no arguments and
// its return code is dropped.
void* RunEntry(void* entry) {
    reinterpret_cast<int (*)()>(entry)();
    return nullptr;
}

// Shared by the three accept entries. It fills the three key bytes from the environment and
// returns at once, without waiting for input; the component cell is only printed, not set. With
// ADIS_BRIDGE_KEY="C27,5" the key becomes 'C', 27, 5; without the variable it is '0', 13, 0.
void Accept(const char* name, Handle* screen, uint8_t* key, Handle* component) {
    const char* answer = std::getenv("ADIS_BRIDGE_KEY");
    unsigned code1 = 13, code2 = 0;
    char type = '0';
    // sscanf stores each part it matches before it stops, so a value of "C" alone changes the type
    // and leaves the codes at 13 and 0.
    if (answer && std::sscanf(answer, "%c%u,%u", &type, &code1, &code2) == 3) {
    }
    key[0] = static_cast<uint8_t>(type);
    key[1] = static_cast<uint8_t>(code1);
    key[2] = static_cast<uint8_t>(code2);
    // The codes are printed from the key bytes, so the record shows what the caller receives: 300
    // is stored and printed as 44.
    Print(name, {H(screen), "'" + std::string(1, type) + "'", std::to_string(key[1]), std::to_string(key[2]),
                 H(component)});
}

}  // namespace

// C linkage keeps the names unmangled so they can be looked up as written, and default visibility
// exports them even when the library is built with hidden symbols.
#define BRIDGE extern "C" __attribute__((visibility("default"))) int

// Named so that `set ... to entry 'adis_bridge'` finds the library.
BRIDGE adis_bridge() { return 0; }

BRIDGE report(const char* text, const int32_t* length) {
    Print("report", {Text(text, *length)});
    return 0;
}

BRIDGE CobDebugMsg(const char* text) {
    Print("CobDebugMsg", {Z(text)});
    return 0;
}

BRIDGE CobGuiInit() {
    Print("CobGuiInit", {});
    return 0;
}

BRIDGE CobGuiAdisConfig(const uint8_t* code, void*) {
    Print("CobGuiAdisConfig", {std::to_string(*code)});
    return 0;
}

// The new handle is stored before printing, so the line shows its number. Windows, screens and
// components share one sequence: a window opened first is #1 and a screen created next is #2.
// Opening a window does not make it the current one.
BRIDGE CobGuiOpenWindow(Handle* window, const int32_t* type, const char* title, const int32_t* x, const int32_t* y,
                        const int32_t* size1, const int32_t* size2, const uint8_t* colour) {
    *window = NewHandle();
    Print("CobGuiOpenWindow", {H(window), N(type), Z(title), N(x), N(y), N(size1), N(size2), Hex3(colour)});
    return 0;
}

BRIDGE CobGuiCloseWindow(Handle* window) {
    Print("CobGuiCloseWindow", {H(window)});
    // Forgetting the closed window makes a later CobGuiGetWindow answer null instead of a stale
    // handle. The caller's own cell is left as it was.
    if (g_currentWindow == *window) g_currentWindow = nullptr;
    return 0;
}

BRIDGE CobGuiCreateScreen(Handle* screen) {
    *screen = NewHandle();
    Print("CobGuiCreateScreen", {H(screen)});
    return 0;
}

BRIDGE CobGuiCreateScreenOwd(Handle* screen, const char* file) {
    *screen = NewHandle();
    Print("CobGuiCreateScreenOwd", {H(screen), Z(file)});
    return 0;
}

BRIDGE CobGuiDisplay(Handle* window, Handle* screen) {
    Print("CobGuiDisplay", {H(window), H(screen)});
    return 0;
}

// The screen's contents play no part in the answer, which comes from ADIS_BRIDGE_KEY alone.
BRIDGE CobGuiAccept(Handle* screen, uint8_t* key, Handle* component) {
    Accept("CobGuiAccept", screen, key, component);
    return 0;
}

BRIDGE CobGuiAcceptSingle(Handle* screen, uint8_t* key, Handle* component) {
    Accept("CobGuiAcceptSingle", screen, key, component);
    return 0;
}

BRIDGE CobGuiGetValue(Handle* screen, Handle* component, char* buffer, const int32_t* length) {
    const std::string name = "ADIS_BRIDGE_VALUE_" + std::to_string(IdOf(component));
    // Without a variable for this id the buffer keeps the caller's content, and that is what gets
    // printed.
    if (const char* answer = std::getenv(name.c_str()); answer && *length > 0) {
        const std::size_t n = static_cast<std::size_t>(*length);
        // The field is blanked first and then overlaid, cut to its length and without a
        // terminator. With length 5, "AB" gives "AB" and three spaces, while "ABCDEFG" gives
        // "ABCDE".
        std::memset(buffer, ' ', n);
        std::memcpy(buffer, answer, std::min(n, std::strlen(answer)));
    }
    Print("CobGuiGetValue", {H(screen), H(component), Text(buffer, *length), N(length)});
    return 0;
}

BRIDGE CobGuiSetValue(Handle* screen, Handle* component, const char* text, const int32_t* length) {
    Print("CobGuiSetValue", {H(screen), H(component), Text(text, *length), N(length)});
    return 0;
}

// Labels are created without an id, so IdOf returns 0 for them.
BRIDGE CobGuiAddLabel(Handle* component, Handle* screen, const double* line, const double* column,
                      const double* lines, const char* text, const int32_t* length) {
    *component = NewHandle();
    Print("CobGuiAddLabel", {H(component), H(screen), D(line), D(column), D(lines), Text(text, *length), N(length)});
    return 0;
}

// An erase is a component as well and uses up a number, which shifts those of all later handles.
BRIDGE CobGuiEraseEos(Handle* component, Handle* screen, const double* line, const double* column) {
    *component = NewHandle();
    Print("CobGuiEraseEos", {H(component), H(screen), D(line), D(column)});
    return 0;
}

BRIDGE CobGuiEraseEol(Handle* component, Handle* screen, const double* line, const double* column) {
    *component = NewHandle();
    Print("CobGuiEraseEol", {H(component), H(screen), D(line), D(column)});
    return 0;
}

// The id is read through its pointer and kept with the handle, so that IdOf can find it later.
BRIDGE CobGuiAddButton(Handle* component, Handle* screen, const int32_t* id, const double* line, const double* column,
                       const double* size, const char* text, const int32_t* length) {
    *component = NewHandle(*id);
    Print("CobGuiAddButton",
          {H(component), H(screen), N(id), D(line), D(column), D(size), Text(text, *length), N(length)});
    return 0;
}

// The initial text is only recorded; CobGuiGetValue does not return it from here, since NewHandle
// keeps just the id.
BRIDGE CobGuiAddTextEdit(Handle* component, Handle* screen, const int32_t* id, const double* line,
                         const double* column, const double* lines, const double* size, const char* text,
                         const int32_t* length) {
    *component = NewHandle(*id);
    Print("CobGuiAddTextEdit", {H(component), H(screen), N(id), D(line), D(column), D(lines), D(size),
                                Text(text, *length), N(length)});
    return 0;
}

BRIDGE CobGuiSetProperty(Handle* component, const int32_t* property, const char* value) {
    // Only the first character of value is read, so it needs no terminator.
    Print("CobGuiSetProperty", {H(component), N(property), "'" + std::string(1, *value) + "'"});
    return 0;
}

// Nothing is written to the last argument, so the caller's variable keeps its value.
BRIDGE CobGuiGetProperty(Handle* component, const int32_t* property, void*) {
    Print("CobGuiGetProperty", {H(component), N(property)});
    return 0;
}

// A group is the screen's own handle under a second name: both print the same number, and no new
// one is used up.
BRIDGE CobGuiCreateGroup(Handle* group, Handle* screen) {
    *group = *screen;
    Print("CobGuiCreateGroup", {H(group), H(screen)});
    return 0;
}

BRIDGE CobGuiDisplayGroup(Handle* window, Handle* group) {
    Print("CobGuiDisplayGroup", {H(window), H(group)});
    return 0;
}

// Prints the group's handle in the place where the other accepts print the screen's.
BRIDGE CobGuiAcceptGroup(Handle* group, uint8_t* key, Handle* component) {
    Accept("CobGuiAcceptGroup", group, key, component);
    return 0;
}

BRIDGE CobGuiGrpAddTextEdit(Handle* group, Handle* component) {
    Print("CobGuiGrpAddTextEdit", {H(group), H(component)});
    return 0;
}

BRIDGE CobGuiFieldMode(Handle* screen, Handle* component, const int32_t* mode) {
    Print("CobGuiFieldMode", {H(screen), H(component), N(mode)});
    return 0;
}

// The recording bridge's cursor stands nowhere: the item keeps its value.
BRIDGE CobGuiCursor(char*, const int32_t* length) {
    Print("CobGuiCursor", {N(length)});
    return 0;
}

BRIDGE CobGuiCursorAt(const char*, const int32_t* length) {
    Print("CobGuiCursorAt", {N(length)});
    return 0;
}

BRIDGE CobGuiNextLook(const int32_t* foreground, const int32_t* background, const int32_t* flags) {
    Print("CobGuiNextLook", {N(foreground), N(background), N(flags)});
    return 0;
}

// The picture only guides the bridge's reading of an entry: not recorded.
BRIDGE CobGuiFieldPicture(Handle*, Handle*, const char*, const int32_t*, const int32_t*) { return 0; }

// As the bridge: the dropped characters go, the rest closes up.
BRIDGE CobGuiNumberText(char* text, const int32_t* length, const char* dropped, const int32_t* count) {
    // Each character of the dropped text counts by itself, in whatever order they are given.
    const std::string drop(dropped, static_cast<std::size_t>(*count));
    std::string kept;
    for (int32_t i = 0; i < *length; ++i)
        if (drop.find(text[i]) == std::string::npos) kept += text[i];
    // Padding back to the full length overwrites leftovers at the end: "1.234,56" with "." dropped
    // becomes "1234,56" and one space, still 8 characters.
    kept.resize(static_cast<std::size_t>(*length), ' ');
    std::memcpy(text, kept.data(), kept.size());
    // Only the dropped characters are recorded, not the text before or after.
    Print("CobGuiNumberText", {Text(dropped, *count)});
    return 0;
}

BRIDGE CobGuiStopLiteral(const char* text, const int32_t* length) {
    Print("CobGuiStopLiteral", {Text(text, *length)});
    return 0;
}

BRIDGE CobGuiNotNumber(Handle* screen, Handle* component) {
    Print("CobGuiNotNumber", {H(screen), H(component)});
    return 0;
}

// The run unit's end is left to the program's own STOP RUN, which follows.
BRIDGE CobGuiStopRun() { return 0; }

// Overwrites the caller's cell with the window last given to CobGuiSetWindow, or null when there
// is none.
BRIDGE CobGuiGetWindow(Handle* window) {
    *window = g_currentWindow;
    Print("CobGuiGetWindow", {H(window)});
    return 0;
}

// The one place where a window becomes current; passing a null handle clears it.
BRIDGE CobGuiSetWindow(Handle* window) {
    g_currentWindow = *window;
    Print("CobGuiSetWindow", {H(window)});
    return 0;
}

BRIDGE CobGuiShowDocument(const char* url, const int32_t* urlLength, const char* target, const int32_t* targetLength) {
    Print("CobGuiShowDocument", {Text(url, *urlLength), N(urlLength), Text(target, *targetLength), N(targetLength)});
    return 0;
}

// The first call runs the program's entry on a second thread and waits, as
// the bridge's application thread does; later calls run it inline.
BRIDGE CobGuiStart(void** entry, int32_t* count) {
    *count = ++g_startCount;
    // The count is already raised here, so the first call records 1. A call with a null entry
    // counts too, and a program started after it therefore runs inline.
    Print("CobGuiStart", {N(count)});
    if (!*entry) return 0;
    if (g_startCount == 1) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, RunEntry, *entry) != 0) return 1;
        // The caller stays blocked until the program returns, so the two threads do not use the
        // unlocked globals at the same time.
        pthread_join(thread, nullptr);
    } else {
        // Runs on the calling thread; for a call made from within the started program that is the
        // second thread, so no further one is created.
        RunEntry(*entry);
    }
    return 0;
}
