// A shared library that is no supplier: it lacks RtGetSupplier.
extern "C" __attribute__((visibility("default"))) int RtGetSupplierMissing() { return 0; }
