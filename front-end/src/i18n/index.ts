export {
  changeLanguage,
  currentLanguage,
  isolateText,
  onLanguageChange,
  setLanguageSilently,
  translate,
  translateParts,
} from './engine';
export type { TranslateParams } from './engine';
export { savedAtText } from './savedAt';
export type { CatalogueKey } from './es';
