
$ErrorActionPreference = 'Stop'
$nodeVersion = node --version 2>$null
if ($nodeVersion) {
    Write-Output "Node.js 已安装: $nodeVersion"
    exit 0
}
$hasWinget = Get-Command winget -ErrorAction SilentlyContinue
if ($hasWinget) {
    Write-Output "使用 winget 安装 Node.js..."
    winget install --id OpenJS.NodeJS.LTS --accept-source-agreements --accept-package-agreements
    if ($LASTEXITCODE -eq 0) {
        Write-Output "Node.js 安装成功！"
        exit 0
    }
}
$nodeVersion = node --version 2>$null
if ($nodeVersion) {
    Write-Output "Node.js 安装成功: $nodeVersion"
    exit 0
}
Write-Output "Node.js 安装失败"
exit 1
