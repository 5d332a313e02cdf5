// "ombrels-int-constraints": registered once.
#include "cobol/widgets/OmbrelsIntConstraints.h"

namespace {

const cobrt::Registrar<OmbrelsIntConstraints> gClass;

} // namespace
