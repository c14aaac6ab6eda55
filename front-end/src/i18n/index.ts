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
export type { CatalogueKey } from './es';
