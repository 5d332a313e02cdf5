// The session's attributes: an ordered map of named texts that the server's
// code, the application (through IOmAttributes) and, within limits, the client
// (through "CV" lines) set. No lock: one map is never read and written from two
// threads at the same time.
#pragma once

#include "om/IOmAttributes.h"

#include <map>
#include <set>
#include <string>
#include <string_view>

// The attribute names the server itself uses.
inline constexpr char OmAttrUserName[] = "UserName";
inline constexpr char OmAttrAppName[] = "AppName";
inline constexpr char OmAttrSessionId[] = "SessionId";
inline constexpr char OmAttrBrowser[] = "Browser";
inline constexpr char OmAttrOS[] = "OS";
inline constexpr char OmAttrAuthContext[] = "AuthContext";
inline constexpr char OmAttrAuthTicket[] = "AuthTicket";
inline constexpr char OmAttrAuthUserName[] = "AuthUserName";
inline constexpr char OmAttrServerIP[] = "ServerIP";
inline constexpr char OmAttrClientIP[] = "ClientIP";
inline constexpr char OmAttrIsSecure[] = "IsSecure";

// Whether a client may give a handshake variable this value: each is one
// field of one line, so a field separator or a line end in it ("|", CR, LF,
// and the form feed that stands for a line end before 1.7) can only be an
// attempt at more. Other names take any value.
bool OmHandshakeValueAllowed(std::string_view name, std::string_view value);

class TOmAttributeMap : public IOmAttributes {
public:
    using TEntries = std::map<std::string, std::string>;

    TOmAttributeMap() = default;
    TOmAttributeMap(const TOmAttributeMap&) = delete;
    TOmAttributeMap& operator=(const TOmAttributeMap&) = delete;

    const char* GetAttribute(const char* name, const char* defaultValue) override;
    void SetAttribute(const char* name, const char* value) override;

    void SetText(const std::string& name, const std::string& value);
    // A copy of the value, or of `defaultValue` when there is no entry.
    std::string GetText(const std::string& name, const std::string& defaultValue) const;
    // Sets every entry of `other` here; entries that `other` lacks stay.
    void CopyFrom(const TOmAttributeMap& other);

    // The one path for values a client sends: refuses (false, nothing changed)
    // the connection's addresses, its secure flag and every protected name.
    bool SetClientVariable(const std::string& name, const std::string& value);
    // From now on a client can no longer set `name`.
    void Protect(const std::string& name);

    const TEntries& Entries() const noexcept { return FEntries; }

private:
    TEntries FEntries;
    std::set<std::string, std::less<>> FProtected;
};
