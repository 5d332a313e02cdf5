// The code of one handler call: a compiled screen block or a bare opcode
// stream. A wrapper tells a display from an accept, walks the opcodes with the
// running screen position and data offset, and hands each decoded opcode to a
// callback: the log's opcode dump or the screen builder.
#pragma once

#include "adis/AaOpcodeWrapper.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TAaApplication;
class TAaScreen;

// Mode of a call: 0 all items, 1 display, 2 accept, 3 x"AF" function.
enum EAaMode : int32_t { kModeAll = 0, kModeDisplay = 1, kModeAccept = 2, kModeFunction = 3 };

class TAaCodeWrapper {
public:
    using TCallback = std::function<void(const TAaOpcodeWrapper&)>;

    TAaCodeWrapper() = default;
    TAaCodeWrapper(const TAaCodeWrapper&) = delete;
    TAaCodeWrapper& operator=(const TAaCodeWrapper&) = delete;
    virtual ~TAaCodeWrapper() = default;

    virtual uint32_t GetOpcodeCount() const = 0;
    virtual int32_t GetMode() const = 0;
    // Marks the call an accept.
    virtual void SetAcceptOp();
    // 0xFFFF: none given, the application's own applies.
    virtual uint16_t GetTimeOut() const { return 0xFFFF; }
    virtual void ForEachOpcode(const TCallback& callback, TAaOpcodeHandlers* handlers) = 0;
    virtual void RunFunction(char* control, TAaApplication& app);
    // The code at a picture offset, with `size` bytes there.
    virtual const uint8_t* GetCodeAt(uint16_t offset, std::size_t size);
    // True when the bytes lie inside the code this wrapper may read.
    virtual bool Contains(const uint8_t* p, std::size_t size) const = 0;

    // 1, or 2 once the call is an accept.
    int32_t GetOperation() const { return m_operation; }

    // What the exception dump may read: the code's extent, and of the data
    // block the furthest byte the code referred to, without secure fields.
    std::size_t CodeExtent() const { return m_codeExtent; }
    std::size_t DataExtent() const { return m_dataExtent; }
    const std::vector<std::pair<int32_t, int32_t>>& SecureRanges() const { return m_secureRanges; }

protected:
    void StartWalk() { m_walkSecure = false; }
    // Bookkeeping of the walk, then the mode filter.
    void Visit(TAaOpcodeWrapper& op, const TCallback& callback, bool handOver);

    std::size_t m_codeExtent = 0;

private:
    int32_t m_operation = 1;
    bool m_walkSecure = false;
    std::size_t m_dataExtent = 0;
    std::vector<std::pair<int32_t, int32_t>> m_secureRanges;
};

// A compiled block: a 24-byte header and 4-byte opcode words.
class TAaScreenBlock : public TAaCodeWrapper {
public:
    TAaScreenBlock(const uint8_t* code, char* data);

    uint32_t GetOpcodeCount() const override { return m_count; }
    int32_t GetMode() const override;
    void SetAcceptOp() override {}
    uint16_t GetTimeOut() const override;
    void ForEachOpcode(const TCallback& callback, TAaOpcodeHandlers* handlers) override;
    const uint8_t* GetCodeAt(uint16_t offset, std::size_t size) override;
    bool Contains(const uint8_t* p, std::size_t size) const override;

private:
    static constexpr std::size_t kHeader = 24;
    const uint8_t* m_code;
    char* m_data;
    uint8_t m_mode;
    uint32_t m_first = 0;  // word indices
    uint32_t m_end = 0;
    uint16_t m_count = 0;
};

// Opcodes of three sizes without gaps, at a start position given by the call.
class TAaOpcodeStream : public TAaCodeWrapper {
public:
    TAaOpcodeStream(const uint8_t* stream, std::size_t length, char* data, int32_t line, int32_t column);

    uint32_t GetOpcodeCount() const override { return static_cast<uint32_t>(m_opcodes.size()); }
    int32_t GetMode() const override { return kModeAll; }
    void ForEachOpcode(const TCallback& callback, TAaOpcodeHandlers* handlers) override;
    const uint8_t* GetCodeAt(uint16_t offset, std::size_t size) override;
    bool Contains(const uint8_t* p, std::size_t size) const override;

private:
    const uint8_t* m_stream;
    std::size_t m_length;
    char* m_data;
    int32_t m_line;
    int32_t m_column;
    std::vector<std::size_t> m_opcodes;  // offsets
};

// The x"AF" function block of a call (a TAaConfigCommand).
std::unique_ptr<TAaCodeWrapper> AaMakeConfigCommand(const uint8_t* function, char* parameters);

// The dump pass: one log line per opcode.
class TAaOpcodeDump {
public:
    void operator()(const TAaOpcodeWrapper& op) const;
};

// Turns the opcodes of a wrapper into the labels and fields of a new screen.
class TAaScreenBuilder final : public TAaOpcodeHandlers {
public:
    std::unique_ptr<TAaScreen> Build(TAaCodeWrapper& wrapper);

    void OnUnimplemented(const TAaOpcodeWrapper& op) override;
    void OnScreenPointer(const TAaOpcodeWrapper&) override {}
    void OnDisplay(const TAaOpcodeWrapper& op) override;
    void OnBell(const TAaOpcodeWrapper& op) override;
    void OnBlankLine(const TAaOpcodeWrapper& op) override;
    void OnBlankScreen(const TAaOpcodeWrapper& op) override;
    void OnBlankEndOfScreen(const TAaOpcodeWrapper& op) override;
    void OnSimpleField(const TAaOpcodeWrapper& op) override;
    void OnComplexField(const TAaOpcodeWrapper& op) override { OnSimpleField(op); }
    void OnAcceptAttributes(const TAaOpcodeWrapper& op) override;

private:
    std::unique_ptr<TAaScreen> m_screen;
    uint8_t m_flags[22]{};
};
