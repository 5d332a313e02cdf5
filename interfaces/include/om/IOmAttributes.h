// A session's named text attributes as application hosts see them.
//
// The virtual slots are a contract with every host: never reorder, insert or
// remove a member. Slots 0 and 1 are the destructor, 2 GetAttribute, 3
// SetAttribute. Names and values are NUL-terminated byte strings; names are
// case-sensitive. A null name reads as absent and is never stored; a null
// value is stored as the empty text.
#pragma once

class IOmAttributes {
public:
    virtual ~IOmAttributes() = default;
    // The stored value (valid until the name is set again or the attributes
    // go away), or `defaultValue` itself when there is no entry.
    virtual const char* GetAttribute(const char* name, const char* defaultValue) = 0;
    // Stores a copy of `value` under `name`, replacing an older value.
    virtual void SetAttribute(const char* name, const char* value) = 0;
};
