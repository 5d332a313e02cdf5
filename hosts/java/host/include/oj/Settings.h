// The server's configuration objects that the host keeps for the settings
// natives of com/ombrels/api/platform/AppSettingsBase and
// UserManagerSettingsBase. Java code reads any application's settings: one
// machine is one trust domain.
#pragma once

#include "om/IOmAppConfiguration.h"
#include "om/IOmConfiguration.h"

// Each takes a reference on the new object (null allowed) before releasing
// the one it replaces.
void OjSetServerConfiguration(IOmConfiguration* configuration);
void OjSetUserManagerConfiguration(IOmAppConfiguration* configuration);
