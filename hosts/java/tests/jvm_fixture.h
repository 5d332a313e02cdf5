// Test support for the tests that start the real machine: a private registry
// and log, the check that the process has no machine yet, and calls into the
// fixture classes. The log must hold no checked-JNI complaint unless the test
// provoked one.
#pragma once

#include "oj/Jvm.h"

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <jni.h>

#include <string>
#include <vector>

namespace oj_test {

struct TJvmSettings {
    // Joined with ";" in the registry.
    std::vector<std::string> ClassPath{OJ_GLOBALS_JAR, OJ_FIXTURE_JAR, OJ_API_JAR};
    // After -Xcheck:jni in jvm-options.
    std::string Options;
    // Without it and Options, no jvm-options value.
    bool CheckJni = true;
    // More values of the Java key, as registry file lines.
    std::string JavaValues;
    // More values of the JavaApps key ("server1"="a.b.Factory"), as registry file lines.
    std::string AppValues;
    // More keys, as registry file text (each beginning with its "[...]" line).
    std::string MoreKeys;
    std::string Jvm = OJ_JVM_PATH;
};

// A JVM of the given library in this process, if any (JNI_GetCreatedJavaVMs).
JavaVM* CreatedJavaVM(const char* library);

class TJvmTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the registry and starts the log.
    void Configure(const TJvmSettings& settings = {});
    // Configure, then the machine (on this thread, which becomes its main thread).
    TOjJvm* Start(const TJvmSettings& settings = {});

    std::vector<om_test::TLogEntry> Log() const { return Sandbox.LogEntries(); }
    // The entries of one category.
    std::vector<om_test::TLogEntry> Log(const std::string& category) const;

    // The test provokes checked-JNI warnings on purpose.
    bool Provoked = false;
    om_test::TRegistrySandbox Sandbox;
};

// Static calls into a fixture class; a Java exception fails the test.
jobject CallStatic(JNIEnv* env, const char* className, const char* method, const char* signature, ...);
std::string CallStaticText(JNIEnv* env, const char* className, const char* method, const char* signature, ...);
// Fails the test when a Java exception is pending, and clears it.
void ExpectNoJavaException(JNIEnv* env);

inline std::string Units(JNIEnv* env, jstring text)
{
    return CallStaticText(env, "fixture/Probe", "units", "(Ljava/lang/String;)Ljava/lang/String;", text);
}

}  // namespace oj_test
