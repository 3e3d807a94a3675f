export { PptxImportModal, type PptxImportModalProps } from "./PptxImportModal";
export { UrlImportModal, type UrlImportModalProps } from "./UrlImportModal";
