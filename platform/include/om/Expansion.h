// Replacing references to named variables inside a text by their values.
#pragma once

#include "om/Holders.h"

#include <string>

// Where variable values come from. Counted: starts at 0, the creating function
// adds the first reference, the release that reaches zero deletes.
class TOmVariableSource : public TOmCountedHandle<TOmVariableSource> {
public:
    virtual ~TOmVariableSource() = default;

    // True and the value when the variable exists.
    virtual bool Get(std::string& value, const std::string& name) = 0;
    // True on success.
    virtual bool Set(const std::string& name, const std::string& value) = 0;

    // The value, or the empty text when the variable does not exist.
    std::string GetValue(const std::string& name);
};

using TOmVariableSourceRef = TOmRefHolder<TOmVariableSource>;

// The process environment.
class TOmEnvironmentVariables : public TOmVariableSource {
public:
    bool Get(std::string& value, const std::string& name) override;
    // False for an empty name or one holding "=".
    bool Set(const std::string& name, const std::string& value) override;
};

TOmVariableSourceRef OmCreateEnvironmentVariables();

// %NAME% references. Known names are replaced by their values; an unknown one is
// kept as written and its closing percent sign may open the next reference.
// Answers the number of references replaced; out is cleared first.
int OmExpandVariablesFrom(std::string& out, const std::string& text, TOmVariableSource& source);
std::string OmExpandVariablesFrom(const std::string& text, TOmVariableSource& source);

// The same from the process environment.
std::string OmExpandVariables(const std::string& text);
void OmExpandVariablesInPlace(std::string& text);

// $NAME, ${NAME} and $c references (unknown names expand to nothing); a backslash
// keeps the next character literally. Appends to out and answers the number of
// references expanded, or -1 with out emptied for a "${" without its "}".
int OmExpandBraceVariables(std::string& out, const std::string& text, TOmVariableSource& source);
int OmExpandBraceVariables(std::string& out, const std::string& text);
