export { MarkdownEditor } from "./MarkdownEditor";
export type { MarkdownEditorProps } from "./MarkdownEditor";
export {
  applyFormat,
  boldCommand,
  dedentLine,
  indentLine,
  inlineCodeCommand,
  insertSnippet,
  italicCommand,
  setHeadingCommand,
  strikethroughCommand,
  tableMarkdown,
  tableTemplate,
  toggleLinePrefixCommand,
  toggleWrapCommand,
  underlineCommand,
  wrapSelection,
} from "./formatting";
export type { CommandTarget, FormatAction, FormatCommand } from "./formatting";
export { copySelection, cutSelection, pasteClipboardText } from "./clipboardActions";
export { dropIntoEditor, useMediaDrop } from "./drop";
export { findNext, findText } from "./find";
export {
  copyMediaToAssets,
  escapeMediaPath,
  imageExtensionPattern,
  insertDroppedMedia,
  isMediaPath,
  relativePath,
  videoExtensionPattern,
} from "./media";
export { pasteIntoEditor, useMediaPaste } from "./paste";
export { useLoadingDictionary } from "./spellStatus";
export { currentSlideIndex, scrollToSlide, slideMoveCommand, slideStarts } from "./slides";
export { focusModeExtension, slideDividers } from "./decorations";
export {
  defaultEditorFontFamily,
  defaultEditorFontSize,
  EditorSlots,
  externalChange,
  maxEditorFontSize,
  minEditorFontSize,
  modalDialogOpen,
  type UiTheme,
} from "./setup";
export {
  addCustomWord,
  customWordsKey,
  getCustomWords,
  onCustomWordsChange,
  removeCustomWord,
  spellLanguages,
  type SpellLanguage,
} from "./spellWords";
export { giveFocusBack } from "./focusBack";
