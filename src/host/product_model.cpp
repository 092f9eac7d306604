#include "host/product_model.h"

#include "host/program_paths.h"

const char* GetProgramBaseName()
{
    return HostProgramBaseName().c_str();
}

int SelectModel()
{
    return 0;  // family 0: the default when no model row matches
}

bool GetModelSkinFlag()
{
    return true;  // the default when no model row matches
}
