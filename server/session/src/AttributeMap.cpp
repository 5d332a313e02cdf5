/*
 * Keeps a session's attributes as name and value strings and tells server writes from client ones.
 * SetAttribute, SetText and CopyFrom write without regard to protection, whereas SetClientVariable
 * refuses the connection names and the names given to Protect before it stores through SetText. A
 * name must therefore be protected before further client variables arrive if they are not to
 * replace it.
 */
#include "om/AttributeMap.h"

#include <string_view>

namespace {

// Set by the server from the connection; never by a client.
constexpr std::string_view GConnectionNames[] = {OmAttrClientIP, OmAttrServerIP, OmAttrIsSecure};

// What the handshake reads from the client's variables.
constexpr std::string_view GHandshakeNames[] = {OmAttrAppName,      "ClientForms",    "ClientProtocol",
                                                OmAttrAuthUserName, OmAttrAuthTicket, OmAttrAuthContext};

}  // namespace

// Restricts the handshake names alone: for them a bar, carriage return, line feed or form feed
// makes the answer false, while a value under another name passes whatever it holds.
bool OmHandshakeValueAllowed(std::string_view name, std::string_view value)
{
    for (const std::string_view handshake : GHandshakeNames)
        if (name == handshake)
            return value.find_first_of("|\r\n\f") == std::string_view::npos;
    return true;
}

// The result points into the stored string and is good only until that entry changes. A null or
// missing name gives back the caller's own default pointer, which may be null.
const char* TOmAttributeMap::GetAttribute(const char* name, const char* defaultValue)
{
    if (name == nullptr)
        return defaultValue;
    const auto it = FEntries.find(name);
    return it == FEntries.end() ? defaultValue : it->second.c_str();
}

void TOmAttributeMap::SetAttribute(const char* name, const char* value)
{
    if (name == nullptr)
        return;
    FEntries[name] = value == nullptr ? "" : value;
}

void TOmAttributeMap::SetText(const std::string& name, const std::string& value)
{
    FEntries[name] = value;
}

std::string TOmAttributeMap::GetText(const std::string& name, const std::string& defaultValue) const
{
    const auto it = FEntries.find(name);
    return it == FEntries.end() ? defaultValue : it->second;
}

void TOmAttributeMap::CopyFrom(const TOmAttributeMap& other)
{
    if (&other == this)
        return;
    for (const auto& [name, value] : other.FEntries)
        SetText(name, value);
}

bool TOmAttributeMap::SetClientVariable(const std::string& name, const std::string& value)
{
    for (const std::string_view reserved : GConnectionNames)
        if (name == reserved)
            return false;
    if (FProtected.contains(name))
        return false;
    SetText(name, value);
    return true;
}

void TOmAttributeMap::Protect(const std::string& name)
{
    FProtected.insert(name);
}
