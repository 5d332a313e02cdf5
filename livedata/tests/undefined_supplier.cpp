// A supplier library that cannot be loaded: it needs a function defined nowhere.
extern "C" void RtFixtureNowhere();
extern "C" __attribute__((visibility("default"))) void* RtGetSupplier(char*, void*) {
    RtFixtureNowhere();
    return nullptr;
}
