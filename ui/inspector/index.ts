// The inspector panel. The application view mounts it in the third panel:
//
//   <Inspector
//     filePath={state.documentPath}
//     slideCount={slides.length}                  // hidden slides included
//     frontmatter={deck.frontmatter}
//     theme={effective}                           // overrides merged, logo displayable
//     allThemes={state.allThemes}
//     onThemeSelect={theme.onThemeSelect}
//     onThemeChange={theme.onThemeChange}
//     onMetaChange={theme.onMetaChange}
//     onFormat={(action) => editorRef.current?.runFormat(action)}
//     onOpenLibrary={…}                           // optional; "More Themes…" is disabled without it
//   />
//
// It keeps no document state; every edit goes out through the callbacks.
export { Inspector } from "./Inspector";
export type { DocumentFieldKey, InspectorFormatAction, InspectorProps } from "./types";
export {
  createFontAvailability,
  firstFamily,
  fontButtonLabel,
  fontFields,
  fontPickerGroups,
  isFontAvailable,
  monoChoices,
  sansChoices,
  serifChoices,
  showsFontWarning,
  type FontChoice,
  type FontGroup,
} from "./fonts";
