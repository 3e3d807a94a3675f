// 14 px line icons of the toolbar, drawn in the current text colour.

import type { ReactNode } from "react";

function Icon({ children, size = 14 }: { children: ReactNode; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 14 14"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.3"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export const FocusIcon = () => (
  <Icon>
    <path d="M1.5 4.5v-3h3M9.5 1.5h3v3M12.5 9.5v3h-3M4.5 12.5h-3v-3" />
    <circle cx="7" cy="7" r="1.8" />
  </Icon>
);

export const InspectorIcon = () => (
  <Icon>
    <rect x="1.5" y="2" width="11" height="10" rx="1.2" />
    <path d="M8.5 2v10" />
  </Icon>
);

export const SettingsIcon = () => (
  <Icon>
    <circle cx="7" cy="7" r="2" />
    <path d="M7 1v1.6M7 11.4V13M1 7h1.6M11.4 7H13M2.76 2.76l1.13 1.13M10.11 10.11l1.13 1.13M2.76 11.24l1.13-1.13M10.11 3.89l1.13-1.13" />
  </Icon>
);

export const MinimiseIcon = () => (
  <Icon size={12}>
    <path d="M2 7h10" />
  </Icon>
);

export const MaximiseIcon = () => (
  <Icon size={12}>
    <rect x="2.5" y="2.5" width="9" height="9" />
  </Icon>
);

export const CloseIcon = ({ size = 12 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M2.5 2.5l9 9M11.5 2.5l-9 9" />
  </Icon>
);

export const UpArrowIcon = () => (
  <Icon size={11}>
    <path d="M7 12V2M3 6l4-4 4 4" />
  </Icon>
);
