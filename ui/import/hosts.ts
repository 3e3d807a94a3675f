// Host names of the code-hosting services whose file pages the URL import
// understands. The raw-content host is also named in the native side's
// content-security policy (src/lib/config.h).

export const CODE_HOST_WEB = {
  github: "github.com",
  gitlab: "gitlab.com",
  bitbucket: "bitbucket.org",
} as const;

export const CODE_HOST_RAW = {
  github: "raw.githubusercontent.com",
} as const;
