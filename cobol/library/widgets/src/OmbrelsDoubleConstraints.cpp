// "ombrels-double-constraints": registered once.
#include "cobol/widgets/OmbrelsDoubleConstraints.h"

namespace {

const cobrt::Registrar<OmbrelsDoubleConstraints> gClass;

} // namespace
