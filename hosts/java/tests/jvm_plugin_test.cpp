// The built plug-in, opened as the server opens it, attaches worker threads.
#include "jvm_fixture.h"

#include "om/Format.h"
#include "om/Thread.h"

#include <dlfcn.h>

#include <cstdlib>
#include <thread>

using oj_test::CallStatic;
using oj_test::CallStaticText;
using oj_test::TJvmTest;

// The main thread's hook creates the machine, then two workers attach and detach through the same
// hooks. The plug-in's internals are out of reach from here, so the test finds the machine through
// JNI's own list of created machines.
TEST_F(TJvmTest, PluginAttachesWorkerThreadsAsTheServerCallsIt)
{
    Configure();
    // The plug-in has its own registry layer, which finds the file this way.
    ::setenv("OMBREL_REGISTRY", Sandbox.RegFile().c_str(), 1);
    void* plugin = ::dlopen(OJ_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << ::dlerror();
    using THook = void (*)();
    const auto init = reinterpret_cast<THook>(::dlsym(plugin, "OmAppWorkerThreadInit"));
    const auto fini = reinterpret_cast<THook>(::dlsym(plugin, "OmAppWorkerThreadFini"));
    ASSERT_TRUE(init && fini);

    init();  // creates the machine on this thread
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so a non-null
    // result shows that the hook above loaded exactly this one.
    void* jvmLibrary = ::dlopen(OJ_JVM_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(jvmLibrary, nullptr);
    using TGetCreated = jint (*)(JavaVM**, jsize, jsize*);
    const auto getCreated = reinterpret_cast<TGetCreated>(::dlsym(jvmLibrary, "JNI_GetCreatedJavaVMs"));
    JavaVM* vms[2] = {};
    jsize count = 0;
    ASSERT_EQ(getCreated(vms, 2, &count), JNI_OK);
    ASSERT_EQ(count, 1);
    JavaVM* vm = vms[0];
    JNIEnv* env = nullptr;
    ASSERT_EQ(vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2), JNI_OK);
    // A local reference is valid only on the thread that got it; the workers compare against this
    // object, so it has to be global.
    const jobject mainLoader =
        env->NewGlobalRef(CallStatic(env, "fixture/Probe", "contextLoader", "()Ljava/lang/ClassLoader;"));

    // GetEnv succeeds only on an attached thread, so JNI_OK after `init` and JNI_EDETACHED after
    // `fini` show both changes. A failing ASSERT leaves just this lambda, not the test.
    auto worker = [&] {
        init();
        JNIEnv* workerEnv = nullptr;
        ASSERT_EQ(vm->GetEnv(reinterpret_cast<void**>(&workerEnv), JNI_VERSION_1_2), JNI_OK);
        // The name ends in the thread's own id in hexadecimal, so it differs between the two
        // workers.
        EXPECT_EQ(CallStaticText(workerEnv, "fixture/Probe", "describeCurrentThread", "()Ljava/lang/String;"),
                  OmFormatString("Ombrelsjava_host-0x%x|main|false", static_cast<unsigned>(OmGetCurrentThreadId())));
        const jobject loader = CallStatic(workerEnv, "fixture/Probe", "contextLoader", "()Ljava/lang/ClassLoader;");
        EXPECT_TRUE(workerEnv->IsSameObject(loader, mainLoader));
        workerEnv->DeleteLocalRef(loader);
        fini();
        EXPECT_EQ(vm->GetEnv(reinterpret_cast<void**>(&workerEnv), JNI_VERSION_1_2), JNI_EDETACHED);
    };
    std::thread first(worker);
    std::thread second(worker);
    first.join();
    second.join();
    // Only after both joins, since the workers still use the reference until they end.
    env->DeleteGlobalRef(mainLoader);
    ::dlclose(jvmLibrary);
}
