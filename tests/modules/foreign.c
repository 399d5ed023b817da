/* A module under the token library's file name built for 32-bit x86: a 64-bit program cannot
 * load it (Windows error 193, "wrong ELF class" on Linux). */
int VxSimForeignModule(void) {
    return 1;
}
