#include "OppProcessor.h"

#include <cstdio>
#include <utility>

#include "OppTexts.h"

namespace opp {
namespace {
constexpr int kIndent = 7;

bool IsUsage(const std::string& word) {
    const std::string u = ToLower(word);
    return u == "comp" || u == "computational" || u == "binary" || u == "packed-decimal" || u.rfind("comp-", 0) == 0 ||
           u.rfind("computational-", 0) == 0;
}
}  // namespace

bool IsNumericPicture(std::string_view picture) {
    bool digit = false;
    for (char c : picture) {
        const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (u == 'X' || u == 'A' || u == 'N') return false;
        digit = digit || u == '9' || u == 'Z' || u == '*';
    }
    return digit;
}

void OppProcessor::ProcessLine(OppSourceLine line) {
    ++lineCount_;
    const bool commentOrBlank = line.IsComment() || line.IsBlank();
    if (!current_) {
        if (commentOrBlank) DataLines().push_back(std::move(line));
        else current_ = std::make_unique<OppStatement>(std::move(line));
    } else if (commentOrBlank) {
        DispatchStatement();
        DataLines().push_back(std::move(line));
    } else if (line.StartsStatement(inWorkingStorage_, procedureSeen_)) {
        DispatchStatement();
        current_ = std::make_unique<OppStatement>(std::move(line));
    } else {
        current_->AddLine(std::move(line));
    }
    if (current_ && current_->EndsWithPeriod()) DispatchStatement();
}

void OppProcessor::PassLine(OppSourceLine line) {
    if (current_) DispatchStatement();
    DataLines().push_back(std::move(line));
}

void OppProcessor::Finish() {
    if (current_) DispatchStatement();
    ReleaseLinkage();
    if (!finished_) {
        finished_ = true;
        EmitProgramEnd();
    }
}

bool OppProcessor::StartsNewProgram(const OppSourceLine& line) const {
    return procedureSeen_ && !line.IsComment() && EqualsNoCase(line.WordAt(0), "identification") &&
           EqualsNoCase(line.WordAt(1), "division");
}

std::unique_ptr<OppProcessor> OppProcessor::CreateNext(std::unique_ptr<OppProcessor> previous) {
    std::unique_ptr<OppProcessor> next = previous->MakeEmpty();
    next->previous_ = std::move(previous);
    return next;
}

std::optional<OppSourceLine> OppProcessor::NextOutputLine() {
    if (previous_) {
        if (auto line = previous_->NextOutputLine()) return line;
        previous_.reset();
    }
    if (output_.empty()) return std::nullopt;
    OppSourceLine line = std::move(output_.front());
    output_.pop_front();
    return line;
}

std::size_t OppProcessor::PendingLineCount() const {
    return output_.size() + (previous_ ? previous_->PendingLineCount() : 0);
}

OppLineList& OppProcessor::DataLines() { return holdingLinkage_ ? linkage_ : output_; }

void OppProcessor::ReleaseLinkage() {
    holdingLinkage_ = false;
    for (OppSourceLine& line : linkage_) output_.push_back(std::move(line));
    linkage_.clear();
}

void OppProcessor::InsertLines(std::span<const std::string_view> table) {
    for (std::string_view text : table) {
        const auto at = text.find(texts::kEntryPlaceholder);
        if (at == std::string_view::npos) {
            Queue(text, kIndent);
            continue;
        }
        std::string named(text);
        named.replace(at, texts::kEntryPlaceholder.size(), GetEntryName());
        Queue(named, kIndent);
    }
}

const std::string& OppProcessor::GetEntryName() {
    if (entryName_.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "oge-%d-%lld", lineCount_, static_cast<long long>(GetCharacterCount()));
        entryName_ = name;
    }
    return entryName_;
}

void OppProcessor::AddCallConvention(OppStatement& st) {
    st.AddOutputText(texts::kCallConvention, kIndent);
    specialNamesWritten_ = true;
}

void OppProcessor::EmitInitializeBody() {
    InsertLines(texts::kInitializeBody);
    EmitStartSection();
}

bool OppProcessor::DisplaysUponDevice() {
    static constexpr std::string_view kDevices[] = {"console",          "sysout",            "syserr",
                                                    "environment-name", "environment-value", "argument-number",
                                                    "command-line"};
    const std::size_t upon = current_->FindPhrase("upon");
    if (upon == std::string::npos) return false;
    const std::string device = current_->WordAt(upon + 1);
    for (std::string_view known : kDevices)
        if (EqualsNoCase(device, known)) return true;
    return false;
}

const OppDataItem* OppProcessor::DataItem(const std::string& name) const {
    if (name.empty()) return nullptr;
    const auto it = dataItems_.find(ToLower(name));
    return it == dataItems_.end() ? nullptr : &it->second;
}

void OppProcessor::RecordDataItem() {
    const Words& words = current_->GetWords();
    if (words.size() < 3 || words[0][0] < '0' || words[0][0] > '9' || LeadingNumber(words[0]) <= 0) return;
    const std::string name = ToLower(words[1]);
    if (name == "filler") return;
    std::string picture, usage;
    for (std::size_t i = 2; i < words.size(); ++i) {
        if ((EqualsNoCase(words[i], "pic") || EqualsNoCase(words[i], "picture")) && picture.empty() &&
            i + 1 < words.size()) {
            if (EqualsNoCase(words[i + 1], "is") && i + 2 < words.size()) ++i;
            picture = words[++i];
        } else if (IsUsage(words[i])) {
            usage = ToLower(words[i]);
        }
    }
    if (!picture.empty()) dataItems_[name] = OppDataItem{name, picture, usage};
}

void OppProcessor::DeclareNumericText(OppLineList& out) {
    if (std::exchange(numericTextDeclared_, true)) return;
    AddMadeLines(out, "01 oa-num-text pic x(64).", kIndent);
}

void OppProcessor::AddNumericGet(OppLineList& out, const std::string& screen, const std::string& component,
                                 const std::string& item, const std::vector<std::string>& refused, int indent) {
    AddMadeLines(out, "move length of oa-num-text to oa-param-len", indent);
    AddMadeLines(out, "call oa-call-cobdll oa-entry-getvalue using", indent);
    AddMadeLines(out, screen + ", " + component + ", oa-num-text, oa-param-len", indent + 2);
    AddMadeLines(out, "evaluate true", indent);
    AddMadeLines(out, "when oa-num-text = spaces", indent + 2);
    AddMadeLines(out, "move zero to " + item, indent + 4);
    AddMadeLines(out, "when function test-numval(oa-num-text) = 0", indent + 2);
    AddMadeLines(out, "move function numval(oa-num-text) to " + item, indent + 4);
    if (!refused.empty()) {
        AddMadeLines(out, "when other", indent + 2);
        for (const std::string& text : refused) AddMadeLines(out, text, indent + 4);
    }
    AddMadeLines(out, "end-evaluate", indent);
}

void OppProcessor::RunStatementTests(OppStatement& st) {
    if (OnStatement()) return;
    const std::size_t specialNames = st.FindPhrase("special-names");
    if (specialNames != std::string::npos && !specialNamesWritten_) {
        // A header that ends its statement is followed by the clause; one
        // with clauses gets it before the closing period, since a second
        // paragraph would be refused.
        if (specialNames + 1 == st.GetWords().size()) st.SuppressPeriod();
        else st.CopyLinesOpen();
        AddCallConvention(st);
    } else if (st.WordIs(0, "call")) {
        OnCall();
    } else if (st.WordIs(0, "display")) {
        OnDisplay();
    } else if (st.WordIs(0, "accept")) {
        OnAccept();
    } else if (st.WordIs(0, "screen") && st.Contains("screen section")) {
        st.MarkReplaced();
        st.SuppressPeriod();
        inScreenSection_ = true;
    } else if (st.Contains("procedure division")) {
        inScreenSection_ = false;
    } else if (st.Contains("stop run")) {
        st.ReplacePhrase("stop run", "goback");
    } else if (inScreenSection_) {
        OnScreenEntry(LeadingNumber(st.WordAt(0)));
    } else if (inWorkingStorage_) {
        RecordDataItem();
        OnWorkingStorageEntry();
    } else if (!specialNamesWritten_ && (st.Contains("working-storage section") || st.Contains("data division") ||
                                          st.Contains("input-output section") || st.Contains("file-control"))) {
        // Headers the program left out go with it, as the compiler would
        // otherwise assume them aloud.
        if (!environmentSeen_) Queue("environment division.", kIndent);
        if (!configurationSeen_) Queue("configuration section.", kIndent);
        InsertLines(texts::kSpecialNames);
        specialNamesWritten_ = true;
    }
}

void OppProcessor::DispatchStatement() {
    OppStatement& st = *current_;
    if (st.IsCommentOnly()) {
        st.EmitTo(output_);
        current_.reset();
        return;
    }
    environmentSeen_ = environmentSeen_ || st.Contains("environment division");
    configurationSeen_ = configurationSeen_ || st.Contains("configuration section");
    const bool procedureDivision = st.Contains("procedure division");
    const bool workingStorage = st.Contains("working-storage section");
    const bool calledProgram = procedureDivision && st.Contains("using");
    if (st.WordIs(0, "linkage") && st.Contains("linkage section")) holdingLinkage_ = true;
    try {
        RunStatementTests(st);
        if (procedureDivision) {
            ReleaseLinkage();
            OnProcedureDivision();
        }
    } catch (const std::exception& failure) {
        // The statement goes out as replaced lines with the failure's
        // message; everything else goes on.
        OppSourceLine error = MakeErrorLine(failure.what(), kIndent);
        error.SetExtraWord(st.SourceExtra());
        st.EmitFailed(DataLines());
        DataLines().push_back(std::move(error));
        current_.reset();
        return;
    }
    // The items generated for a screen section need storage: they go out
    // ahead of the held linkage section, which follows them at the
    // procedure division.
    if (inScreenSection_) holdingLinkage_ = false;
    // The generated sections belong to the program: ahead of its END
    // PROGRAM header, which the lines after it must follow.
    if (procedureSeen_ && !finished_ && st.WordIs(0, "end") && st.WordIs(1, "program")) {
        finished_ = true;
        EmitProgramEnd();
    }
    st.EmitTo(DataLines());
    if (workingStorage) {
        inWorkingStorage_ = true;
        InsertLines(texts::kWorkingStorage);
        OnWorkingStorageSection();
    }
    if (procedureDivision) {
        inWorkingStorage_ = false;
        procedureSeen_ = true;
        inScreenSection_ = false;
        if (calledProgram) InsertLines(texts::kCalledPrologue);
        else InsertLines(texts::kMainPrologue);
    }
    current_.reset();
}

}  // namespace opp
