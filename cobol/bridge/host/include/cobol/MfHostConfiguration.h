// The COBOL host's configuration: the applications under CobolApps and the
// Cobol settings, read through the one reader of the host key set. Reading
// logs the configuration text once; a missing key is created empty.
#pragma once

#include <om/HostConfiguration.h>

class TMfHostConfiguration : public TOjHostConfiguration {
public:
    TMfHostConfiguration() : TOjHostConfiguration("app", TOjHostKeySet::Cobol) {}
};
