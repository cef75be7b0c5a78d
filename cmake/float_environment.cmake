# How this compiler, with this build's flags, evaluates double arithmetic: in double (SSE2,
# arm64, s390x, ...), or in the x87 unit's 64-bit precision, which the geometry then sets to
# double for the time of each measure. Decided from what the compiler says, not from the
# processor's name, and by the geometry's own header, which holds the rule: i686 without
# SSE2 is x87, and so is x86-64 with -mfpmath=387.
include(CheckCXXSourceCompiles)

string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(CMAKE_TRY_COMPILE_CONFIGURATION "${CMAKE_BUILD_TYPE}")
set(CMAKE_REQUIRED_FLAGS "${RECTANGLE_GEOMETRY_FLAGS}")
set(CMAKE_REQUIRED_INCLUDES "${PROJECT_SOURCE_DIR}")
set(CMAKE_REQUIRED_QUIET ON)
# Asked again at each configure: the answer follows the flags.
unset(RECTANGLE_DOUBLE_IN_X87 CACHE)
unset(RECTANGLE_DOUBLE_ROUNDED CACHE)
check_cxx_source_compiles([[
#include "geometry/platform/ieee_arithmetic.h"
static_assert(geometry::platform::kX87Precision);
int main() {}
]] RECTANGLE_DOUBLE_IN_X87)
# The header stops the build where double cannot be rounded to double.
check_cxx_source_compiles([[
#include "geometry/platform/ieee_arithmetic.h"
int main() {}
]] RECTANGLE_DOUBLE_ROUNDED)
unset(CMAKE_REQUIRED_QUIET)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_TRY_COMPILE_CONFIGURATION)

if(RECTANGLE_DOUBLE_IN_X87)
  message(STATUS "Geometry: double arithmetic in the x87 unit, its precision set to double "
                 "for each measure")
elseif(RECTANGLE_DOUBLE_ROUNDED)
  message(STATUS "Geometry: double arithmetic in double")
else()
  message(FATAL_ERROR
          "This compiler, with the flags '${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}', "
          "does not round double arithmetic to double (FLT_EVAL_METHOD is not 0), and the "
          "geometry knows no way to make it: each measure could be rounded twice. Choose "
          "flags that evaluate double in double (on x86: -msse2 -mfpmath=sse).")
endif()
