// SPDX-License-Identifier: MIT
#include "run_shell.hpp"

int main()
{
    return varnel::run_shell();
}
