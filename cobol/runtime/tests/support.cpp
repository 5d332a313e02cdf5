/*
 * Registers the recording handler class during static initialization, for HandlerScope to find.
 */
#include "support.hpp"

const cobrt::Registrar<cobrt_test::TestExceptionHandler> test_exception_handler_class;
