// Test support for the engine: a private folder for the trace file, a recording
// COBOL side, and a small encoder of screen code for the larger cases.
#pragma once

#include "adis/AaAppRepository.h"
#include "adis/AaCobolSide.h"
#include "adis/AaLog.h"
#include "adis/AdisApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace aa_test {

// Stands for the bridge's entries: records every request, gives each COBOL
// screen a reference, and answers accepts from a script of key names.
class TRecordingCobolSide : public TAaCobolSide {
public:
    explicit TRecordingCobolSide(cobrt::Ref app) : App(app) {}

    void GetApplication(cobrt::Ref* app) override { *app = App; }
    void ScreenCreate(cobrt::Ref* cobScreen, uint32_t engineScreen, const char* name) override
    {
        *cobScreen = cobrt::Ref(NextRef++);
        EngineScreens[cobScreen->id] = engineScreen;
        Record("create " + std::string(name));
    }
    void ScreenDisplay(cobrt::Ref cobScreen) override { Record("display " + std::to_string(cobScreen.id)); }
    void ScreenAccept(cobrt::Ref cobScreen, int32_t* timeOut, char* keyName) override
    {
        Record("accept " + std::to_string(cobScreen.id) + " " + std::to_string(*timeOut));
        if (OnAccept)
            OnAccept(EngineScreens[cobScreen.id]);
        std::string key;
        if (!Keys.empty()) {
            key = Keys.front();
            Keys.pop_front();
        }
        std::snprintf(keyName, 100, "%s", key.c_str());
    }
    void ScreenDestroy(cobrt::Ref cobScreen) override { Record("destroy " + std::to_string(cobScreen.id)); }
    void GetKey(char* keyBlock) override
    {
        Record("get key");
        std::copy(GetKeyBytes.begin(), GetKeyBytes.end(), keyBlock);
    }
    void KeyGroupCreate(cobrt::Ref* group) override
    {
        *group = cobrt::Ref(kKeyGroup);
        Record("key group");
    }
    void KeyGroupAddKey(cobrt::Ref, const char* name) override { Record("add key " + std::string(name)); }
    void SetKeyGroup(cobrt::Ref app, cobrt::Ref group) override
    {
        KeyGroupThread = ::gettid();
        Record("set key group " + std::to_string(group.id) + " on " + std::to_string(app.id));
    }
    void AddWindow(cobrt::Ref app, uint32_t window) override
    {
        Record("add window " + std::to_string(app.id) + " " + std::to_string(window));
    }
    void MessageBox(cobrt::Ref, const char* title, const char* text) override
    {
        Record("message box [" + std::string(title) + "] [" + text + "]");
    }
    void ErrorDialog(cobrt::Ref, const char* text) override { Record("error dialog [" + std::string(text) + "]"); }

    // The engine screen handle of the last COBOL screen created.
    uint32_t LastEngineScreen() const { return EngineScreens.empty() ? 0 : EngineScreens.rbegin()->second; }

    cobrt::Ref App;
    std::vector<std::string> Calls;
    std::deque<std::string> Keys;
    std::function<void(uint32_t engineScreen)> OnAccept;
    std::map<uint32_t, uint32_t> EngineScreens;
    uint32_t NextRef = 100;
    static constexpr uint32_t kKeyGroup = 900;
    // What "get key" answers: type, code and a third byte.
    std::string GetKeyBytes = std::string("0\0\0", 3);
    pid_t KeyGroupThread = 0;

private:
    void Record(std::string call) { Calls.push_back(std::move(call)); }
};

// A fresh COBOL application for each test, so each has its own screen cache and screen on show.
inline cobrt::Ref NewAppRef()
{
    static std::atomic<uint32_t> next{0x1000};
    return cobrt::Ref(next++);
}

// Runs each test in a private folder with the log on, starting a new file, and
// the recording COBOL side installed.
class TEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/adis-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = pattern;
        FOldDir = std::filesystem::current_path();
        std::filesystem::current_path(FDir);
        AaLogSetEnabled(true);
        AaLogRestart();
        AaSetCobolSide(&Cobol);
    }
    void TearDown() override
    {
        AaSetCobolSide(nullptr);
        AaLogSetEnabled(true);
        std::filesystem::current_path(FOldDir);
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    std::string Log() const
    {
        std::ifstream in(FDir + "/" + AaLogPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The log after the banner, then the file emptied for the next part of a test.
    std::string TakeLog()
    {
        std::string text = Log();
        const std::string banner = "-------------- ADIS Adapter log - start --------------\n";
        if (text.compare(0, banner.size(), banner) == 0)
            text.erase(0, banner.size());
        std::filesystem::remove(FDir + "/" + AaLogPath());
        AaLogRestart();
        return text;
    }
    TAaApplication& App() { return TAaAppRepository::Instance().GetApp(Cobol.App); }

    TRecordingCobolSide Cobol{NewAppRef()};
    std::string FDir;
    std::filesystem::path FOldDir;
};

// What the page reads of a label or a field.
struct TItemInfo {
    int32_t Row = 0, Column = 0, Length = 0;
    int16_t Attributes = 0, Active = 0, Secure = 0;
    std::string Text, Pattern, Third;
};
inline TItemInfo LabelInfo(uint32_t label)
{
    TItemInfo i;
    char text[500] = {};
    BaseLabelGetInfo(label, &i.Row, &i.Column, &i.Length, &i.Attributes, text);
    i.Text = text;
    return i;
}
inline TItemInfo FieldInfo(uint32_t field)
{
    TItemInfo i;
    char value[500] = {}, pattern[100] = {}, third[100] = {};
    BaseFieldGetInfo(field, &i.Row, &i.Column, &i.Length, &i.Attributes, &i.Active, &i.Secure, value, pattern, third);
    i.Text = value;
    i.Pattern = pattern;
    i.Third = third;
    return i;
}
// The handles of a screen's labels or fields, as the page finds them.
inline std::vector<uint32_t> Items(uint32_t screen, void (*count)(uint32_t, int32_t*),
                                   void (*get)(uint32_t, int32_t, uint32_t*))
{
    int32_t n = 0;
    count(screen, &n);
    std::vector<uint32_t> items(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        get(screen, i, &items[static_cast<std::size_t>(i)]);
    return items;
}
inline std::vector<uint32_t> Labels(uint32_t screen)
{
    return Items(screen, BaseScreenGetCountLabels, BaseScreenGetLabel);
}
inline std::vector<uint32_t> Fields(uint32_t screen)
{
    return Items(screen, BaseScreenGetCountFields, BaseScreenGetField);
}

// ---------------------------------------------------------------------------
// Encoder of screen code for cases larger than a hand-written word or two.

using TBytes = std::vector<uint8_t>;

inline void PutWord(TBytes& out, uint32_t w)
{
    out.push_back(static_cast<uint8_t>(w >> 24));
    out.push_back(static_cast<uint8_t>(w >> 16));
    out.push_back(static_cast<uint8_t>(w >> 8));
    out.push_back(static_cast<uint8_t>(w));
}
inline void PutHalf(TBytes& out, std::size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

// Screen pointer with ABS line and column.
inline uint32_t At(int line, int column) { return 0x02150000u | uint32_t(line) << 8 | uint32_t(column); }
inline uint32_t Plus(int line, int column) { return 0x02260000u | uint32_t(line) << 8 | uint32_t(column); }
// Fields and displays of the data block, lengths from 1.
inline uint32_t AlphaField(int length, uint16_t attribute = 0)
{
    return 0xA0000000u | uint32_t(attribute) << 16 | uint32_t(length - 1);
}
inline uint32_t NumericField(int length) { return 0x80000000u | uint32_t(length - 1); }
inline uint32_t DisplayField(int length) { return 0x10000000u | uint32_t(length - 1); }
inline uint32_t AttributeWord(uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0)
{
    return 0x0F000000u | uint32_t(b2) << 16 | uint32_t(b1) << 8 | b0;
}
constexpr uint32_t kBlankScreenWord = 0x10006002;
constexpr uint32_t kBlankEndWord = 0x10006020;

// A short static text (1 to 32 characters) as stream bytes.
inline void PutShortText(TBytes& out, const std::string& text)
{
    PutWord(out, 0x10004000u | uint32_t(text.size() - 1) << 8 | static_cast<uint8_t>(text[0]));
    out.insert(out.end(), text.begin() + 1, text.end());
}
inline TBytes Stream(std::initializer_list<uint32_t> words)
{
    TBytes out;
    for (uint32_t w : words)
        PutWord(out, w);
    return out;
}
// A compiled block: header with the mode byte, the words and a terminating word.
inline TBytes Block(uint8_t mode, std::initializer_list<uint32_t> words)
{
    TBytes out(24, 0);
    out[1] = mode;
    for (uint32_t w : words)
        PutWord(out, w);
    PutWord(out, 0);
    return out;
}

// A control block for a stream of `length` bytes at a start position, or for a compiled block.
inline std::vector<char> StreamControl(std::size_t length, const char* line = "000", const char* column = "000")
{
    std::vector<char> c(40, 0);
    c[4] = static_cast<char>(length >> 8);
    c[5] = static_cast<char>(length);
    std::copy(line, line + 3, c.begin() + 14);
    std::copy(column, column + 3, c.begin() + 17);
    return c;
}
inline std::vector<char> BlockControl()
{
    std::vector<char> c(40, 0);
    c[0] = 1;
    return c;
}

} // namespace aa_test
