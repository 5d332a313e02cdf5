// A supplier library that cannot be loaded: it needs a function defined nowhere,
// whose name is longer than the library's path.
extern "C" void RtFixture_a_helper_that_no_library_loaded_in_this_process_defines_so_the_loader_refuses_this_supplier_and_its_reason_must_reach_the_caller_whole();
extern "C" __attribute__((visibility("default"))) void* RtGetSupplier(char*, void*) {
    RtFixture_a_helper_that_no_library_loaded_in_this_process_defines_so_the_loader_refuses_this_supplier_and_its_reason_must_reach_the_caller_whole();
    return nullptr;
}
