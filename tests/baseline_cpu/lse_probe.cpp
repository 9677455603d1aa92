// Runs one Armv8.1 atomic (LSE) instruction and exits with 0. A baseline
// Armv8.0 core has no such instruction and stops the program with SIGILL,
// which is what the test around it expects of the emulated CPU.
int main() {
  static long counter = 0;
  long old = 0;
  __asm__ volatile(".arch_extension lse\n\tldadd %1, %0, [%2]"
                   : "=&r"(old)
                   : "r"(1L), "r"(&counter)
                   : "memory");
  return static_cast<int>(old);
}
