#include "ZelkPureVirtualCall.h"

// Outside an unnamed namespace, so that the compiler cannot know every
// class derived from it and replace the call by the one override it sees.
// The call goes through a pointer the compiler cannot see through, so it
// is made through the vtable of the class as it is at that moment.
class ZelkPureCallAbstract
{
public:
    explicit ZelkPureCallAbstract(bool callWhileMade)
        : m_callWhileGone(!callWhileMade)
    {
        if (callWhileMade)
            callWork();
    }
    virtual ~ZelkPureCallAbstract()
    {
        if (m_callWhileGone)
            callWork();
    }
    virtual void work() = 0;

private:
    __attribute__((noinline)) void callWork()
    {
        ZelkPureCallAbstract *volatile self = this;
        self->work();
    }

    bool m_callWhileGone;
};

class ZelkPureCallConcrete : public ZelkPureCallAbstract
{
public:
    explicit ZelkPureCallConcrete(bool callWhileMade) : ZelkPureCallAbstract(callWhileMade) {}
    void work() override {}
};

void zelkPureVirtualCall()
{
    ZelkPureCallConcrete made(true);
    (void)made;
}

void zelkPureVirtualCallInDestructor()
{
    ZelkPureCallConcrete gone(false);
    (void)gone;
}
