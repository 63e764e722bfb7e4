// The one non-owning callable of the back end: where a function hands a
// callable down to code that is not a template (a record reader, the walker,
// the thread pool), it passes a FunctionRef instead of building a void
// pointer and a function pointer by hand, and nothing is allocated.
//
// The contract: a FunctionRef refers to the callable it was made from and
// owns nothing, so that callable must outlive every call through it. Make it
// from a named callable or as an argument (a temporary lambda lives until the
// call returns); never keep one beyond the call that received it. Copies are
// cheap and refer to the same callable. A default-made FunctionRef refers to
// nothing and must not be called.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace vd {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    FunctionRef() = default;

    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

private:
    void* obj_ = nullptr;
    R (*call_)(void*, Args...) = nullptr;
};

}  // namespace vd
