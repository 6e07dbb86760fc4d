// Loading a module again inside an error's recovery. Apart from the loader,
// so that its call of VM_Create is the one tests may replace at link time.
#include "core/common.h"

struct vmCreation {
    const char *name;
    vmSystemCall_t systemCall;
    vmLoadMode_t mode;
    vm_t *vm;
};

static void VM_CreateEntry(void *context)
{
    vmCreation *c = (vmCreation *)context;
    c->vm = VM_Create(c->name, c->systemCall, c->mode);
}

vm_t *VM_CreateGuarded(const char *name, vmSystemCall_t systemCall, vmLoadMode_t mode)
{
    if (!com_inErrorHandler)
        return VM_Create(name, systemCall, mode);
    vmCreation c = { name, systemCall, mode, nullptr };
    if (!Com_RecoveryGuardedCallAnyLevel(VM_CreateEntry, &c))
        return c.vm;
    // A half-made slot would be returned as the module by the next create.
    VM_DestroyNamed(name);
    return nullptr;
}
