/*
 * Deletes a functor of any concrete type through its virtual destructor; null does nothing.
 */
#include "foundation/FunctorIdentity.h"

namespace callback_detail {

void deleteOwnedFunctor(FunctorIdentity* functor) { delete functor; }

} // namespace callback_detail
