import type { TranslationOf } from '../../translate';
import type { config as english } from '../en/config';

export const config = {
  valid: '有效',
  invalid: '無效',
  mode: '模式',
  form: '表單',
  raw: '原始',
  revealSecrets: '顯示金鑰',
  hideSecrets: '隱藏金鑰',
  openFile: '開啟檔案',
  apply: '套用',
  applying: '套用中…',
  search: '搜尋組態',
  notObject: '組態檔不是 JSON 物件；請在組態分頁的原始模式中修正。',
  rawNotObject: '組態必須是一個 JSON 物件',
  invalidJson: '無效的 JSON：{error}',
  maskLeft: '未傳送：{path} 中是遮罩 "{mask}" 而不是它的金鑰。請輸入真實的值或重新載入。',
  fieldRefused: '未傳送：{path} 中的內容不被接受。請修正它或重新載入。',
  formHeld: '設定分頁中的原始文字無法解析。修正它或重新載入後才能再編輯欄位。',
  field: {
    reveal: '顯示',
    hide: '隱藏',
    notNumber: '不是數字',
    wholeNumber: '必須是整數',
    atLeast: '不能小於 {min}',
    atMost: '不能大於 {max}',
  },
  appearance: {
    theme: '主題',
    roundness: '圓角',
    gateway: '閘道',
    status: '狀態',
    connected: '已連線',
    disconnected: '未連線',
    version: '版本',
  },
} satisfies TranslationOf<typeof english>;
