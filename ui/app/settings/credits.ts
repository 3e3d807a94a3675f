// The libraries and fonts the program is built from, as the About section lists them.

export interface OpenSourceCredit {
  name: string;
  license: string;
  copyright: string;
}

export const openSourceCredits: readonly OpenSourceCredit[] = [
  { name: "CodeMirror", license: "MIT", copyright: "© 2018 Marijn Haverbeke and others" },
  { name: "highlight.js", license: "BSD 3-Clause", copyright: "© 2006 Ivan Sagalaev and the highlight.js contributors" },
  { name: "IBM Plex Mono", license: "SIL Open Font License 1.1", copyright: "© 2017 IBM Corp." },
  { name: "js-yaml", license: "MIT", copyright: "© 2011 Vitaly Puzrin" },
  { name: "Mermaid", license: "MIT", copyright: "© 2014 Knut Sveidqvist and the Mermaid contributors" },
  { name: "Montserrat", license: "SIL Open Font License 1.1", copyright: "© 2011 The Montserrat Project Authors" },
  { name: "PptxGenJS", license: "MIT", copyright: "© 2015 Brent Ely" },
  { name: "React", license: "MIT", copyright: "© Meta Platforms, Inc. and affiliates" },
  { name: "react-resizable-panels", license: "MIT", copyright: "© 2023 Brian Vaughn" },
  { name: "remark / unified", license: "MIT", copyright: "© 2014 Titus Wormer" },
  { name: "GTK and WebKitGTK", license: "LGPL 2.1 / BSD", copyright: "© The GTK Team; © Apple Inc., Igalia S.L. and the WebKit contributors" },
  { name: "typo-js", license: "BSD", copyright: "© 2011 Christopher Finke" },
  { name: "Vite", license: "MIT", copyright: "© 2019 VoidZero Inc. and Vite contributors" },
];
