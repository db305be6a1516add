// Preloaded into the Wine test programs only. A pseudo-terminal carries 8
// data bits without parity and nothing else: the kernel refuses 7 bits with
// even parity with EINVAL, so Wine's SetCommState would fail on every
// simulated display. When that happens this applies the same settings with
// 8 bits and no parity, which is what the pseudo-terminal does anyway; every
// other refusal is passed on. Built without the C library's headers (for
// i386 and x86_64 alike), so the few constants of termios are spelled here.
extern "C" {

struct PtyTermios {  // struct termios of glibc on Linux, i386 and x86_64
    unsigned int c_iflag, c_oflag, c_cflag, c_lflag;
    unsigned char c_line;
    unsigned char c_cc[32];
    unsigned int c_ispeed, c_ospeed;
};

void* dlsym(void* handle, const char* name);
int* __errno_location();

int tcsetattr(int fd, int action, const PtyTermios* t) {
    using Real = int (*)(int, int, const PtyTermios*);
    const Real real = reinterpret_cast<Real>(dlsym(reinterpret_cast<void*>(-1L), "tcsetattr"));
    if (real(fd, action, t) == 0) return 0;
    constexpr int kEinval = 22;
    if (*__errno_location() != kEinval) return -1;
    constexpr unsigned int kCsize = 060, kCs8 = 060, kParenb = 0400, kParodd = 01000,
                           kCmspar = 010000000000;
    PtyTermios eight = *t;
    eight.c_cflag = (eight.c_cflag & ~(kCsize | kParenb | kParodd | kCmspar)) | kCs8;
    return real(fd, action, &eight);
}

}  // extern "C"
