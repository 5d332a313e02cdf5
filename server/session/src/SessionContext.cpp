/*
 * Turns a client's command line into one event notification. DispatchCommand first compares the
 * whole line with the commands that carry no arguments, then cuts the command off at the first bar
 * and takes the further fields with TakeField; a line that matches nothing goes whole to
 * FUnknownCommandEvent. The values of A, VC and AC also pass through UnescapeValue, whose rules
 * follow FProtocolVersion, so the version must be set before such lines are dispatched.
 */
#include "om/SessionContext.h"

#include <utility>

namespace {

// Takes the field before the first "|" off the front of `rest`; with no bar
// the field is all of it and `rest` becomes empty.
std::string_view TakeField(std::string_view& rest)
{
    const size_t bar = rest.find('|');
    // Without a bar the count is npos, which substr cuts to the length of the text.
    const std::string_view field = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    return field;
}

std::string Text(std::string_view view)
{
    return std::string(view);
}

}  // namespace

void OmSplitFirstField(const std::string& text, std::string& first, std::string& rest)
{
    std::string_view remainder = text;
    std::string_view field = TakeField(remainder);
    // Build both before assigning: `text` may be one of the outputs.
    std::string head(field);
    std::string tail(remainder);
    first = std::move(head);
    rest = std::move(tail);
}

// Below OmEscapedValuesVersion a form feed becomes a line feed and backslashes stay. From that
// version on, a backslash followed by n gives a line feed, and one followed by another character
// gives that character.
std::string TOmSessionContext::UnescapeValue(std::string_view value) const
{
    std::string result;
    result.reserve(value.size());
    if (FProtocolVersion < OmEscapedValuesVersion) {
        for (const char c : value)
            result.push_back(c == '\f' ? '\n' : c);
        return result;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            result.push_back(value[i]);
            continue;
        }
        if (++i == value.size())
            break;  // a lone trailing backslash is dropped
        result.push_back(value[i] == 'n' ? '\n' : value[i]);
    }
    return result;
}

void TOmSessionContext::DispatchCommand(std::string line)
{
    // These match the whole line only, so "EXIT|now" falls through to the unknown commands.
    if (line == "EXIT" || line == "PERSIST" || line == "SUSPEND") {
        FSessionControlEvent->Notify(std::move(line));
        return;
    }
    if (line == "Start")
        return FStartEvent->Notify();
    if (line == "BEGINTUNNEL")
        return FBeginTunnelEvent->Notify();
    if (line == "ENDTUNNEL")
        return FEndTunnelEvent->Notify();
    if (line == "FPSHAKE")
        return FHandshakeEvent->Notify();

    std::string_view rest = line;
    const std::string_view command = TakeField(rest);
    if (command == "DW")
        return FCloseWindowEvent->Notify(Text(rest));
    if (command == "CV") {
        // Taken in a statement of its own: the order in which arguments are evaluated is
        // unspecified, and `rest` must have lost the name before it is read as the value.
        std::string name = Text(TakeField(rest));
        return FClientVariableEvent->Notify(std::move(name), Text(rest));
    }
    if (command == "A") {
        std::string window = Text(TakeField(rest));
        std::string component = Text(TakeField(rest));
        std::string action = Text(TakeField(rest));
        if (action.empty())
            action = "Click";
        return FActionEvent->Notify(std::move(window), std::move(component), std::move(action), UnescapeValue(rest));
    }
    if (command == "VC") {
        std::string window = Text(TakeField(rest));
        std::string component = Text(TakeField(rest));
        // All of `rest` is the value, bars included: "VC|w|c|a|b" gives "a|b".
        return FValueChangedEvent->Notify(std::move(window), std::move(component), UnescapeValue(rest));
    }
    if (command == "AC") {
        std::string window = Text(TakeField(rest));
        std::string component = Text(TakeField(rest));
        std::string attribute = Text(TakeField(rest));
        return FAttributeChangedEvent->Notify(std::move(window), std::move(component), std::move(attribute),
                                              UnescapeValue(rest));
    }
    // Whatever follows the next bar is dropped: "ANAM|user|more" gives "user".
    if (command == "ANAM")
        return FAuthNameEvent->Notify(Text(TakeField(rest)));
    if (command == "ADTKT")
        return FAuthTicketEvent->Notify(Text(TakeField(rest)));
    FUnknownCommandEvent->Notify(std::move(line));
}
