import type { TranslationOf } from '../../translate';
import type { config as english } from '../en/config';

export const config = {
  valid: '有效',
  invalid: '无效',
  mode: '模式',
  form: '表单',
  raw: '原始',
  revealSecrets: '显示密钥',
  hideSecrets: '隐藏密钥',
  openFile: '打开文件',
  apply: '应用',
  applying: '应用中…',
  search: '搜索配置',
  notObject: '配置文件不是 JSON 对象；请在配置标签页的原始模式中修正。',
  rawNotObject: '配置必须是一个 JSON 对象',
  invalidJson: '无效的 JSON：{error}',
  maskLeft: '未发送：{path} 中是掩码 "{mask}" 而不是它的密钥。请输入真实的值或重新加载。',
  fieldRefused: '未发送：{path} 中的内容不被接受。请修正它或重新加载。',
  formHeld: '配置标签页中的原始文本无法解析。修正它或重新加载后才能再编辑字段。',
  field: {
    reveal: '显示',
    hide: '隐藏',
    notNumber: '不是数字',
    wholeNumber: '必须是整数',
    atLeast: '不能小于 {min}',
    atMost: '不能大于 {max}',
  },
  appearance: {
    theme: '主题',
    roundness: '圆角',
    gateway: '网关',
    status: '状态',
    connected: '已连接',
    disconnected: '未连接',
    version: '版本',
  },
} satisfies TranslationOf<typeof english>;
